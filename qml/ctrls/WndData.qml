import QtQuick

// A property bag: windows declare their shared values on an instance named wd.
Item {
}
