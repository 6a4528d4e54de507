// The item table model: id and key look-ups, its id map, row writes, blank rows, failed writes
// and what it keeps in memory.
#include "data/itemcodec.h"
#include "modelfixture.h"
#include "qmlhelper.h"

#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

using Item = ItemDbFixture::Item;

namespace {

QImage testImage(int side, QRgb seed)
{
    // Format_RGB32 scan lines are arrays of QRgb, so each pixel is written directly; XOR with the
    // seed makes each seed give a different picture.
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = seed ^ qRgb(x * 7, y * 13, (x * y) & 0xff);
    }
    return image;
}

} // namespace

class TestSourceModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Any warning fails the test, so each expected warning below is declared first.
    void init() { QTest::failOnWarning(QRegularExpression(".*")); }

    void lookUps()
    {
        ModelFixture f;
        const int a = f.db.insert(Item {"1000", {}, "alpha"});
        const int b = f.db.insert(Item {{}, "2000", "beta"});
        f.load();

        QCOMPARE(f.source.cellValue(f.source.rowOfId(a), ItemColumn::plain_text).toString(),
                 QString("alpha"));
        QCOMPARE(f.source.cellValue(f.source.rowOfId(b), ItemColumn::plain_text).toString(),
                 QString("beta"));
        QCOMPARE(f.source.rowOfId(9999), -1);
        // The key finds the same row as the id look-up for b.
        QCOMPARE(f.source.rowOfMd5("md5-of-beta"), f.source.rowOfId(b));
        QCOMPARE(f.source.rowOfMd5("no-such-key"), -1);
        // A column or row out of range gives a null QVariant rather than an error.
        QCOMPARE(f.source.cellValue(0, 99), QVariant());
        QCOMPARE(f.source.cellValue(-1, 0), QVariant());
        // Only one of the two rows counts as pinned.
        QCOMPARE(f.source.pinnedCount(), 1);

        // Set up only with setTable and select, the same table gives -1 for the key and 0 for the
        // pin count.
        SourceModel bare(nullptr, f.db.db);
        bare.setTable("kx_table");
        bare.select();
        QCOMPARE(bare.rowOfMd5("md5-of-beta"), -1);
        QCOMPARE(bare.pinnedCount(), 0);
    }

    // Edits of other columns keep the id map; inserted rows and reloads rebuild it.
    void idMapFollowsTheTable()
    {
        ModelFixture f;
        const int a = f.db.insert(Item {"1000", {}, "alpha"});
        f.load();
        const int row = f.source.rowOfId(a);

        // Edits to pin columns and moveRow2Top leave a at the same row; moveRow2Top also sets
        // ctime above the stored 1000.
        QVERIFY(f.source.setCell(row, ItemColumn::pin_num, 0));
        QVERIFY(f.source.setCell(row, ItemColumn::pin_num_ctime, 5000));
        QVERIFY(f.source.moveRow2Top(row));
        QCOMPARE(f.source.rowOfId(a), row);
        QVERIFY(f.source.cellValue(row, ItemColumn::ctime).toLongLong() > 1000);

        // A captured row is appended, so the id map puts it at the last row.
        const int b = f.captureText("captured");
        QVERIFY(b > a);
        QCOMPARE(f.source.rowOfId(b), f.source.rowCount() - 1);

        // After removal a is unknown, yet b stays last, because the removed row remains as a blank
        // row.
        QVERIFY(f.source.rmRow(row));
        QCOMPARE(f.source.rowOfId(a), -1);
        QCOMPARE(f.source.rowOfId(b), f.source.rowCount() - 1);

        // The reload drops the blank row, and the rebuilt map puts b at row 0.
        f.source.reload();
        QCOMPARE(f.source.rowCount(), 1);
        QCOMPARE(f.source.rowOfId(b), 0);
    }

    // A removed row is deleted at once and stays as a blank row until the next reload.
    void removedRowStaysBlankUntilReload()
    {
        ModelFixture f;
        const int a = f.db.insert(Item {"1000", {}, "alpha"});
        f.db.insert(Item {"2000", {}, "beta"});
        f.load();
        // Loads a's full row into the repository cache, so the test can check that rmRow evicts
        // it.
        f.repo.loadFullRow(a);
        QVERIFY(f.repo.cachedIds().contains(a));

        QVERIFY(!f.source.needsReload());
        QVERIFY(f.source.rmRow(f.source.rowOfId(a)));
        QVERIFY(f.source.needsReload());
        // The database keeps 1 row and the model 2, but only one row has an id; the blank row
        // shows in neither proxy list.
        QCOMPARE(f.dbCount(), 1);
        QCOMPARE(f.source.rowCount(), 2);
        QCOMPARE(f.sourceIds().size(), 1);
        QCOMPARE(f.main.rowCount(), 1);
        QCOMPARE(f.pin.rowCount(), 0);
        QVERIFY(!f.repo.cachedIds().contains(a));

        // The reload logs its row count, which is 1.
        QTest::ignoreMessage(QtDebugMsg, "[m_src] reload data 1");
        f.source.reload();
        QVERIFY(!f.source.needsReload());
        QCOMPARE(f.source.rowCount(), 1);
    }

    void addRow()
    {
        ModelFixture f;
        f.load();
        QMimeData mime;
        // The leading and trailing spaces and the newline are stored unchanged, as the checks
        // below show.
        mime.setText("  some copied\ntext  ");
        QSignalSpy inserted(&f.source, &QAbstractItemModel::rowsInserted);
        const int id = f.capture(mime);
        QVERIFY(id > 0);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(f.source.rowCount(), 1);
        QCOMPARE(f.source.cellValue(0, ItemColumn::id).toInt(), id);
        QCOMPARE(f.source.cellValue(0, ItemColumn::display_type).toInt(), int(dt_txt));
        // A new capture gets pin_num -1.
        QCOMPARE(f.source.cellValue(0, ItemColumn::pin_num).toInt(), -1);
        QCOMPARE(f.source.decodedText(0, ItemColumn::dt_text), QString("  some copied\ntext  "));
        QCOMPARE(f.main.getTypeText(0), QString("  some copied\ntext  "));

        // Data of no storable kind is not stored.
        QMimeData nothing;
        // An unknown MIME type makes addRow return false and log "unknown type"; nothing is
        // stored.
        nothing.setData("application/x-other", "bytes");
        QTest::ignoreMessage(QtDebugMsg, "[m_src] unknown type");
        QVERIFY(!f.source.addRow(&nothing, mimeDataMd5(&nothing)));
        QCOMPARE(f.dbCount(), 1);
        QCOMPARE(f.source.rowCount(), 1);
    }

    // The models read only the summary columns; content comes through the repository.
    void contentColumnsStayOutOfTheModel()
    {
        ModelFixture f;
        f.load();
        QMimeData picture;
        picture.setImageData(testImage(96, 0x123456));
        const int image = f.capture(picture);
        QMimeData page;
        page.setHtml("<b>bold</b>");
        page.setText("bold");
        const int html = f.capture(page);
        QVERIFY(image > 0 && html > 0);
        QVERIFY(f.dbValue(image, "length(dt_image)").toInt() > 0);

        // Columns dt_text through dt_image are walked by number, so every content column must lie
        // in that range.
        const auto checkNoContent = [&] {
            for (int row = 0; row < f.source.rowCount(); ++row) {
                for (int column = ItemColumn::dt_text; column <= ItemColumn::dt_image; ++column)
                    QVERIFY2(f.source.cellValue(row, column).isNull(),
                             qPrintable(QString("row %1 column %2").arg(row).arg(column)));
            }
        };
        // Right after the insert (which wrote the content) and after a select.
        checkNoContent();
        f.source.reload();
        checkNoContent();
        // The select replaces content columns with NULL AS, so the model never holds their data.
        const QString sql = f.source.query().lastQuery();
        QVERIFY2(sql.contains("NULL AS \"dt_image\"") && sql.contains("NULL AS \"dt_text\""),
                 qPrintable(sql));

        // The content is still there for those who ask the repository.
        const int imageRow = f.main.proxyIndexOfID(image);
        QVERIFY(f.main.isTypeExist(imageRow, dt_img));
        // For an image, getVal gives the item's md5 text; for HTML it gives the content read
        // through the repository.
        QCOMPARE(f.main.getVal(imageRow).toString(), f.main.getMd5(imageRow));
        const int htmlRow = f.main.proxyIndexOfID(html);
        QCOMPARE(f.main.getVal(htmlRow).toString(), QString("<b>bold</b>"));
        QCOMPARE(f.source.decodedText(f.source.rowOfId(html), ItemColumn::dt_html),
                 QString("<b>bold</b>"));
    }

    // A write the database refuses is taken back, and the next write goes through.
    void failedWriteIsRevertedAndReported_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("remove");
        // Each trigger aborts one kind of write on id 1 only; remove picks whether the test
        // deletes or updates.
        QTest::newRow("update")
            << "CREATE TRIGGER refuse BEFORE UPDATE ON kx_table WHEN OLD.id = 1 "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END"
            << false;
        QTest::newRow("delete") << "CREATE TRIGGER refuse BEFORE DELETE ON kx_table WHEN OLD.id = "
                                   "1 BEGIN SELECT RAISE(ABORT, 'refused'); END"
                                << true;
    }
    void failedWriteIsRevertedAndReported()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, remove);
        ModelFixture f;
        // The last field sets ids 1 and 2 explicitly, so the triggers and dbValue(2, ...) can name
        // them.
        f.db.insert(Item {"1000", {}, "refused", {}, 1});
        f.db.insert(Item {"2000", {}, "accepted", {}, 2});
        f.db.exec(trigger);
        f.load();
        QSignalSpy failed(&f.source, &SourceModel::writeFailed);
        QSignalSpy toasts(QmlHelper::Instance(), &QmlHelper::sigShowToastText);
        const int refusedRow = f.source.rowOfId(1);
        const int acceptedRow = f.source.rowOfId(2);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed, row .*refused"));
        if (remove)
            QVERIFY(!f.source.rmRow(refusedRow));
        else
            QVERIFY(!f.source.setCell(refusedRow, ItemColumn::tags, "x"));
        // One writeFailed signal carries the database message, and one toast with a null object
        // shows fixed text.
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed.at(0).at(0).toString().contains("refused"));
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.at(0).at(0).value<QObject*>(), nullptr);
        QCOMPARE(toasts.at(0).at(1).toString(), QString("The change could not be saved."));
        // The write is reverted: the model is not dirty, the row keeps id 1 and empty tags, and a
        // refused delete leaves no blank row that needs a reload.
        QVERIFY(!f.source.isDirty());
        QCOMPARE(f.source.cellValue(refusedRow, ItemColumn::id).toInt(), 1);
        QCOMPARE(f.source.cellValue(refusedRow, ItemColumn::tags).toString(), QString());
        QVERIFY(!f.source.needsReload());
        QCOMPARE(f.dbCount(), 2);

        // The accepted row can still be updated and deleted, and a later capture is stored too.
        QVERIFY(f.source.setCell(acceptedRow, ItemColumn::tags, "y"));
        QCOMPARE(f.dbValue(2, "tags").toString(), QString("y"));
        QVERIFY(f.source.rmRow(acceptedRow));
        QCOMPARE(f.dbCount(), 1);
        QVERIFY(f.captureText("a later capture") > 0);
        QCOMPARE(f.dbCount(), 2);
    }
};

QTEST_MAIN(TestSourceModel)
#include "tst_sourcemodel.moc"
