// The pane's file icons with a copied file on a mount that does not answer: the icons of the other
// files load, and the QML engine ends at once, while the mount still hangs.

#include "hubtestsupport.h"
#include "hungmount.h"
#include "testenv.h"
#include "ui/quickimageprovider.h"
#include "ui/urllistmodel.h"
#include "uitestsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

constexpr int kAnswerMs = 5000;

// The pane's view of a URL list, in a window.
const char kPane[] = R"(
    import QtQuick
    import "details"
    Window {
        property alias view: urls
        width: 400; height: 300; visible: true
        DetailsView4Urls { id: urls; anchors.fill: parent; is_standalone: true }
    })";

// The icon items of the pane's rows (delegates are found by their visual parents).
void findIcons(QQuickItem* item, QList<QQuickItem*>& found)
{
    if (item->objectName() == QLatin1String("urlIcon"))
        found.append(item);
    for (QQuickItem* child : item->childItems())
        findIcons(child, found);
}

QList<QQuickItem*> icons(QObject* window)
{
    QList<QQuickItem*> found;
    if (auto* content = window->property("contentItem").value<QQuickItem*>())
        findIcons(content, found);
    return found;
}

bool iconReady(QObject* root, const QString& path)
{
    const QString url = QUrl::fromLocalFile(path).toString();
    for (QQuickItem* icon : icons(root)) {
        const QString source = icon->property("source").toUrl().toString();
        if (source.endsWith(url) && icon->property("status").toInt() == 1 /* Image.Ready */)
            return true;
    }
    return false;
}

} // namespace

class TestUrlIcons : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_pdf;

    // The pane of an engine with the icon provider, showing files.
    static std::unique_ptr<QObject> showPane(QQmlEngine& engine, const QVariantList& files)
    {
        registerUiSingletons(&engine);
        engine.addImageProvider(QStringLiteral("ico"), new QuickIconProvider);
        QQmlComponent component(&engine);
        component.setData(kPane, QUrl(QStringLiteral("qrc:/qml/tst.qml")));
        std::unique_ptr<QObject> window(component.create());
        if (!window) {
            qWarning() << component.errorString();
            return nullptr;
        }
        if (UrlListModel* model = urlsOf(window.get()))
            model->setUrls(files);
        return window;
    }
    static UrlListModel* urlsOf(QObject* window)
    {
        return window->property("view")
            .value<QObject*>()
            ->property("url_model")
            .value<UrlListModel*>();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qmlRegisterType<UrlListModel>("KX.API", 1, 0, "UrlListModel");
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.filePath("a folder");
        m_pdf = m_dir.filePath("notes.pdf");
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(writeFile(m_pdf, "%PDF-1.4"));
    }

    // The icons of the files after the hung ones load; a hung entry shows no icon until the
    // mount answers, then one of its kind.
    void localIconsLoadPastHungEntries()
    {
        HungMount share;
        if (!share.failure().isEmpty())
            QSKIP(qPrintable(share.failure()));
        QQmlEngine engine;
        const std::unique_ptr<QObject> window
            = showPane(engine,
                       {QUrl::fromLocalFile(share.path("file-report.pdf")),
                        QUrl::fromLocalFile(share.path("folder")), QUrl::fromLocalFile(m_folder),
                        QUrl::fromLocalFile(m_pdf)});
        QVERIFY(window && urlsOf(window.get()));
        // A failing run ends: the engine that waits on the mount goes after it answers.
        const auto answer = qScopeGuard([&] { share.release(); });
        QVERIFY(waitUntil(
            [&] { return iconReady(window.get(), m_folder) && iconReady(window.get(), m_pdf); },
            kAnswerMs));
        QVERIFY(!iconReady(window.get(), share.path("file-report.pdf")));
        share.release();
        QVERIFY(waitUntil([&] { return iconReady(window.get(), share.path("file-report.pdf")); },
                          kAnswerMs * 2));
    }

    // The engine goes (as at quit) while the mount still hangs: nothing of it waits there.
    void engineEndsWhileMountHangs()
    {
        HungMount share;
        if (!share.failure().isEmpty())
            QSKIP(qPrintable(share.failure()));
        auto engine = std::make_unique<QQmlEngine>();
        std::unique_ptr<QObject> window = showPane(
            *engine,
            {QUrl::fromLocalFile(share.path("file-report.pdf")), QUrl::fromLocalFile(m_folder)});
        QVERIFY(window && urlsOf(window.get()));
        // The pane has asked about the files: the hung one waits, the local one answered.
        const QModelIndex local = urlsOf(window.get())->index(1);
        QVERIFY(waitUntil(
            [&] {
                return share.lookUps() > 0
                    && !local.data(UrlListModel::KindRole).toString().isEmpty();
            },
            kAnswerMs));

        // The engine goes (as at quit): should it wait on the mount, the mount answers.
        QVERIFY2(share.returnsWhileHung(
                     [&] {
                         window.reset();
                         engine.reset();
                     },
                     kAnswerMs),
                 "the engine waited for the mount to answer");
    }
};

int main(int argc, char** argv)
{
    return execHubTest(argc, argv, [](const TestEnv&) { return std::make_unique<TestUrlIcons>(); });
}

#include "tst_urlicons.moc"
