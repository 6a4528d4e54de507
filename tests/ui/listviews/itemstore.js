// Stores what fill() puts on the clipboard as the history's new first row; its id. The row is
// known by its new id: an image's row comes from a worker thread, later on a loaded machine, and
// a row read before then is the one stored before it.
function store(test, model, kind, fill) {
    const before = model.getID(0)
    fill()
    test.verify(CBMgr.syncClipboard2Model())
    test.tryVerify(() => model.getID(0) !== before && model.getID(0) !== -1, 20000, kind)
    test.wait(50)
    return model.getID(0)
}
