#pragma once

#include "model/pagedmodelbase.h"

// The paged model of the pin list (QML: PagedModelPin). Under a tag filter the tag test cannot
// be done in SQL: row numbers then count matching pins only, and windows are filled through the
// repository's budgeted scan. Text dropped on the list is stored as a pinned item.
class PagedPinModel : public PagedModelBase
{
    Q_OBJECT

public:
    explicit PagedPinModel(QObject* parent = nullptr);

    bool isPin() const override { return true; }
    bool acceptExternalDrop(const QString& text) override;
    void reload() override;
    bool supportsJump() const override { return true; }
    void jumpTo(int row) override;
    void loadNextPage() override;
    void loadPrevPage() override;
    void loadAt(int start) override;
    int queryTotalCount() const override;

    bool hasTagFilter() const { return options.hasTagFilter(); }
    // Raw offset in the pin order (search text only) where the last load stopped reading.
    int rawScanOffset() const { return rawScanCursor; }

Q_SIGNALS:
    void sigExternalDropAccepted();

private:
    void loadPlainPage(int start, int size);
    void loadTagFilteredPage(int start, int count);
    void moveWindowTo(int start, bool rebuildSlots);
    // Whether storing the dropped text would pin one item more than the limit allows.
    bool dropExceedsPinLimit(const QString& text) const;

    int rawScanCursor = 0;
};
