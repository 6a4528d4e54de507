#pragma once

#include "model/pagedmodelbase.h"

#include <QDateTime>

// The paged model of the history list (QML: PagedModelMain). While the clipboard holds data
// that the history cannot store, a placeholder row stands before the data rows.
class PagedClipboardModel : public PagedModelBase
{
    Q_OBJECT

public:
    explicit PagedClipboardModel(QObject* parent = nullptr);

    bool isPin() const override { return false; }
    // Activating an item also removes the placeholder.
    void activateItem(int proxy_row) override;
    void reload() override;
    bool supportsJump() const override { return true; }
    void jumpTo(int row) override;
    void loadNextPage() override;
    void loadPrevPage() override;
    int queryTotalCount() const override;
    int headerRowCount() const override;
    QVariant headerRowData(int row, int role) const override;

    // Shows or updates the placeholder row: time of the capture, program that was in front.
    void setPlaceholder(const QDateTime& time, const QString& text);
    void clearPlaceholder();
    QString placeholderText() const;
    bool hasPlaceholder() const { return placeholder.time.isValid(); }

private:
    // Moves the window to start (a page step or a jump).
    void moveWindowTo(int start, bool rebuildSlots);

    struct Placeholder
    {
        QDateTime time;
        QString text;
    } placeholder;
};
