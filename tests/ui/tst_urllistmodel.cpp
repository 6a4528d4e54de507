// The entries of a URL list as the views show them: every entry in the pane, the first ones in a
// row, files looked up without the caller waiting, and the selection fields of the pane's rows.
#include "data/itemcodec.h"
#include "hungmount.h"
#include "testenv.h"
#include "ui/urllistmodel.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QVariantList fileUrls(const QString& dir, int count)
{
    QVariantList urls;
    for (int i = 0; i < count; ++i)
        urls << QUrl::fromLocalFile(dir + QString("/file-%1.txt").arg(i));
    return urls;
}

bool existsAt(const UrlListModel& m, int row)
{
    return m.data(m.index(row), UrlListModel::ExistsRole).toBool();
}

} // namespace

class TestUrlListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // 5,000 entries, half of them gone: taken at once, looked up afterwards, then each entry
    // says whether it exists (links always do).
    void filesLookedUpAfterwards()
    {
        QTemporaryDir dir;
        QVariantList urls = fileUrls(dir.path(), 5000);
        for (int i = 0; i < urls.size(); i += 2)
            QVERIFY(writeFile(urls.at(i).toUrl().toLocalFile(), "x"));
        urls << QUrl("https://example.com/page");
        UrlListModel m;
        QSignalSpy checked(&m, &UrlListModel::checkingChanged);
        m.setUrls(urls);
        QCOMPARE(m.rowCount(), 5001);
        QCOMPARE(m.total(), 5001);
        // Nothing looked up yet: the caller did not wait on the file system.
        QVERIFY(m.checking());
        QVERIFY(existsAt(m, 1));
        QVERIFY(waitUntil([&] { return !m.checking(); }, 10000));
        QVERIFY(checked.count() >= 2);
        for (int row : {0, 2, 4998})
            QVERIFY2(existsAt(m, row), qPrintable(QString::number(row)));
        for (int row : {1, 3, 4999})
            QVERIFY2(!existsAt(m, row), qPrintable(QString::number(row)));
        QVERIFY(existsAt(m, 5000));
        QCOMPARE(m.data(m.index(5000), UrlListModel::PathRole).toString(),
                 QString("https://example.com/page"));
    }

    // A row shows the first entries only; more come as added rows, and only they are looked up.
    void limitShowsTheFirstEntries()
    {
        QTemporaryDir dir;
        UrlListModel m;
        m.setLimit(3);
        m.setUrls(fileUrls(dir.path(), 5000));
        QCOMPARE(m.rowCount(), 3);
        QCOMPARE(m.property("count").toInt(), 3);
        QCOMPARE(m.total(), 5000);
        QVERIFY(waitUntil([&] { return !m.checking(); }, 10000));
        QVERIFY(!existsAt(m, 2));

        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
        m.setLimit(5);
        QCOMPARE(m.rowCount(), 5);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(reset.count(), 0);
        QVERIFY(waitUntil([&] { return !m.checking(); }, 10000));
        QVERIFY(!existsAt(m, 4));
        m.setLimit(-1);
        QCOMPARE(m.rowCount(), 5000);
    }

    // A list of files on a mount that does not answer, beside local ones: the caller goes on,
    // the local rows get their answers, the hung ones keep their neutral state until the mount
    // answers.
    void localEntriesAnsweredBesideHungOnes()
    {
        HungMount share;
        if (!share.failure().isEmpty())
            QSKIP(qPrintable(share.failure()));
        QTemporaryDir dir;
        QVariantList urls;
        for (int i = 0; i < 8; ++i)
            urls << QUrl::fromLocalFile(
                share.path(i % 2 ? QString("gone-%1").arg(i) : QString("file-%1").arg(i)));
        const QVariantList local = fileUrls(dir.path(), 4); // missing files
        urls += local;
        UrlListModel m;
        m.setUrls(urls);
        QVERIFY(waitUntil(
            [&] {
                for (int row = 8; row < 12; ++row)
                    if (existsAt(m, row))
                        return false;
                return true;
            },
            10000));
        QVERIFY(m.checking());
        for (int row = 0; row < 8; ++row)
            QVERIFY(existsAt(m, row)); // neutral
        share.release();
        QVERIFY(waitUntil([&] { return !m.checking(); }, 10000));
        for (int row = 0; row < 8; ++row)
            QCOMPARE(existsAt(m, row), row % 2 == 0);
    }

    // A list replaced while its look-ups wait on a mount that does not answer: the new list gets
    // its own answers, the old one's queued look-ups never run, and late answers are dropped.
    void answersForAReplacedListDropped()
    {
        HungMount share;
        if (!share.failure().isEmpty())
            QSKIP(qPrintable(share.failure()));
        QTemporaryDir dir;
        QVariantList hung;
        for (int i = 0; i < 20; ++i)
            hung << QUrl::fromLocalFile(share.path(QString("file-%1").arg(i)));
        const QVariantList missing = fileUrls(dir.path() + "/b", 3);
        UrlListModel m;
        m.setUrls(hung);
        QVERIFY(waitUntil([&] { return share.lookUps() > 0; }, 10000));
        m.setUrls(missing);
        QVERIFY(waitUntil([&] { return !m.checking(); }, 10000));
        for (int row = 0; row < 3; ++row)
            QVERIFY(!existsAt(m, row));
        QTest::qWait(2500); // long enough for waiting look-ups to be taken as stuck
        share.release();
        UrlListModel witness;
        witness.setUrls({QUrl::fromLocalFile(share.path("gone-witness"))});
        QVERIFY(waitUntil([&] { return !witness.checking(); }, 10000));
        QTest::qWait(300);
        for (int row = 0; row < 3; ++row)
            QVERIFY2(!existsAt(m, row), qPrintable(QString::number(row)));
        int ran = 0;
        for (int i = 0; i < 20; ++i)
            ran += share.lookUps(QString("file-%1").arg(i)) > 0 ? 1 : 0;
        QVERIFY2(ran <= 2, qPrintable(QString::number(ran)));
    }

    // A stored list of 50,000 files is read a part at a time: a row reads what it shows, the
    // pane a first part and more as its list scrolls (or to a remembered row); the whole list
    // stays at hand.
    void storedListReadAPartAtATime()
    {
        QList<QUrl> all;
        for (int i = 0; i < 50000; ++i)
            all << QUrl::fromLocalFile(QString("/nowhere/photo-%1.jpg").arg(i));
        const QByteArray bytes = urlsToBytes(all);

        UrlListModel row;
        row.setLimit(20);
        row.loadBytes(bytes);
        QCOMPARE(row.total(), 50000);
        QCOMPARE(row.rowCount(), 20);
        QVERIFY(!row.canFetchMore(QModelIndex()));
        QCOMPARE(row.data(row.index(19), UrlListModel::PathRole).toString(), all.at(19).toString());

        UrlListModel pane;
        pane.loadBytes(bytes);
        QCOMPARE(pane.total(), 50000);
        const int first = pane.rowCount();
        QVERIFY2(first > 0 && first <= 1000, qPrintable(QString::number(first)));
        QVERIFY(pane.canFetchMore(QModelIndex()));
        QSignalSpy inserted(&pane, &QAbstractItemModel::rowsInserted);
        pane.fetchMore(QModelIndex());
        QCOMPARE(inserted.count(), 1);
        QVERIFY(pane.rowCount() > first && pane.rowCount() <= first + 1000);
        pane.fetchTo(30000);
        QVERIFY(pane.rowCount() > 30000 && pane.rowCount() <= 31000);
        QCOMPARE(pane.data(pane.index(30000), UrlListModel::PathRole).toString(),
                 all.at(30000).toString());
        QCOMPARE(pane.urls().size(), 50000);
        QCOMPARE(pane.urls().last().toUrl(), all.last());
        pane.fetchTo(60000);
        QCOMPARE(pane.rowCount(), 50000);
        QVERIFY(!pane.canFetchMore(QModelIndex()));
        QVERIFY(waitUntil([&] { return !pane.checking(); }, 20000));
        QVERIFY(!existsAt(pane, 49999));
    }

    // One row holds the selection; marking another clears it.
    void oneRowHoldsTheSelection()
    {
        UrlListModel m;
        m.setUrls({QUrl("file:///a"), QUrl("file:///b"), QUrl("file:///c")});
        QCOMPARE(m.lastSelectedRow(), -1);
        m.markSelected(1, 2, 5, 5, 0, true);
        QCOMPARE(m.lastSelectedRow(), 1);
        QCOMPARE(m.get(1).value("pos2").toInt(), 5);
        m.markSelected(2, 1, 1, 1, 0, false);
        QCOMPARE(m.lastSelectedRow(), -1);
        QCOMPARE(m.get(1).value("pos1").toInt(), -1);
        QCOMPARE(m.get(2).value("cur").toInt(), 1);
        m.setField(0, "selected", true);
        QCOMPARE(m.lastSelectedRow(), 0);
        QCOMPARE(m.get(0).value("path").toString(), QString("file:///a"));
    }
};

QTEST_MAIN(TestUrlListModel)
#include "tst_urllistmodel.moc"
