import QtQuick
import KX.API 1.0

// The toasts of one window: shows Utils.sigShowToastText messages sent for one of wnd_list
// (the main window also lists null, which the application objects send).
Loader {
    id: loader

    property var wnd_list: []

    active: false
    y: 6
    z: 1000
    height: 0

    sourceComponent: ToastManager {
        width: loader.width
        onClosed: loader.active = false
    }

    function show(text, duration) {
        console.log("[toast]", text)
        active = true
        item.showText(text, duration)
    }

    Connections {
        target: Utils
        function onSigShowToastText(obj, msg) {
            for (const w of loader.wnd_list) {
                if (w === obj || (w === null && !obj)) {
                    loader.show(msg, 5000)
                    return
                }
            }
        }
    }
}
