#include "cmain.h"
#include "content/inlineimages.h"
#include "hubtestsupport.h"
#include "nestrelapp.h"
#include "qmlhelper.h"
#include "testenv.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QColor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickTextDocument>
#include <QTextDocument>
#include <QUrl>
#include <QtQml>
#include <QtQuickTest>

#include <memory>
#include <sys/stat.h>
#include <utility>

// Puts test data on the clipboard; the QML cases store it with CBMgr.syncClipboard2Model().
class ClipSource : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void text(const QString& text)
    {
        set([&](QMimeData& m) { m.setText(text); });
    }
    Q_INVOKABLE void html(const QString& html, const QString& text)
    {
        set([&](QMimeData& m) {
            m.setHtml(html);
            m.setText(text);
        });
    }
    Q_INVOKABLE void image(int w, int h, const QColor& fill)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(fill);
        set([&](QMimeData& m) { m.setImageData(img); });
    }
    Q_INVOKABLE void urls(const QStringList& urls)
    {
        QList<QUrl> list;
        for (const QString& u : urls)
            list.append(QUrl(u));
        set([&](QMimeData& m) { m.setUrls(list); });
    }
    // A colour, offered with its notation or with a text of its own (a name, say).
    Q_INVOKABLE void color(const QString& clr, const QString& text = QString())
    {
        set([&](QMimeData& m) {
            m.setColorData(QColor::fromString(clr));
            m.setText(text.isEmpty() ? clr : text);
        });
    }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE QString shotDir() const { return qEnvironmentVariable("NESTREL_SHOT_DIR"); }

    // Stands in for the desktop's opener: what the views asked it to open.
    void catchOpenedUrls()
    {
        for (const char* scheme : kOpenedSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "opened");
    }
    Q_INVOKABLE QStringList openedUrls() const { return m_opened; }
    Q_INVOKABLE void clearOpenedUrls() { m_opened.clear(); }
    // A file that exists, for URL lists.
    Q_INVOKABLE QString existingFile() const
    {
        const QString path = QDir::homePath() + QStringLiteral("/listed-file.txt");
        QFile file(path);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write("x");
        return path;
    }

    // A small image file and a named pipe without a writer, for lists of one file.
    Q_INVOKABLE QString imageFile() const
    {
        const QString path = QDir::homePath() + QStringLiteral("/listed-image.png");
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image.save(path) ? path : QString();
    }
    Q_INVOKABLE QString pipeFile() const
    {
        const QString path = QDir::homePath() + QStringLiteral("/listed-pipe");
        if (!QFileInfo::exists(path))
            ::mkfifo(QFile::encodeName(path).constData(), 0600);
        return path;
    }

    // Where a text view's layout was updated since the last call: the top of the highest area
    // its document laid out again (0 when it laid out everything), or -1 for none.
    Q_INVOKABLE qreal relaidTop(QObject* textEdit)
    {
        auto* doc
            = textEdit ? textEdit->property("textDocument").value<QQuickTextDocument*>() : nullptr;
        QAbstractTextDocumentLayout* layout
            = doc && doc->textDocument() ? doc->textDocument()->documentLayout() : nullptr;
        if (!layout)
            return -2;
        if (m_watched != layout) {
            m_watched = layout;
            connect(layout, &QAbstractTextDocumentLayout::update, this, [this](const QRectF& r) {
                m_relaidTop = m_relaidTop < 0 ? r.top() : qMin(m_relaidTop, r.top());
            });
        }
        return std::exchange(m_relaidTop, -1);
    }

    // The objects that loaders make asynchronously are made here a step at a time (as a loaded
    // machine makes them, a frame's spare time at a time) until one of them has asked for an
    // inline image to be decoded; finishIncubation makes the rest and gives the window back its
    // own making.
    Q_INVOKABLE bool incubateUntilDecoding(QObject* item)
    {
        QQmlEngine* engine = qmlEngine(item);
        const auto* images = QmlHelper::Instance()->findChild<Content::InlineImages*>();
        if (!engine || !images)
            return false;
        m_windowIncubation = engine->incubationController();
        engine->setIncubationController(&m_steps);
        while (!images->decoding() && m_steps.incubatingObjectCount() > 0)
            m_steps.incubateFor(0);
        return images->decoding();
    }
    Q_INVOKABLE void finishIncubation(QObject* item)
    {
        while (m_steps.incubatingObjectCount() > 0)
            m_steps.incubateFor(5);
        if (QQmlEngine* engine = qmlEngine(item))
            engine->setIncubationController(m_windowIncubation);
    }

public Q_SLOTS:
    void opened(const QUrl& url) { m_opened << url.toString(); }

private:
    static constexpr const char* kOpenedSchemes[]
        = {"http", "https", "mailto", "file", "javascript", "smb", "data"};
    QStringList m_opened;
    QPointer<QAbstractTextDocumentLayout> m_watched;
    qreal m_relaidTop = -1;
    QQmlIncubationController m_steps;
    QQmlIncubationController* m_windowIncubation = nullptr;

    template<typename F> void set(F fill)
    {
        auto* mime = new QMimeData;
        fill(*mime);
        QGuiApplication::clipboard()->setMimeData(mime);
    }
};

// The list, title bar and details views over a real item database, built on the engine as the
// program builds it; the QML test cases are in listviews/.
class Setup : public QObject
{
    Q_OBJECT

public:
    std::unique_ptr<CMain> main;
    ClipSource clip;

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        main = std::make_unique<CMain>();
        main->initEngine(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("ClipSource"), &clip);
        clip.catchOpenedUrls();
    }
};

// Each QML file runs in a process of its own: the program builds one engine, and so do the tests.
int runEachFile(const char* self)
{
    const QStringList files = QDir(QStringLiteral(LISTVIEWS_QML_DIR))
                                  .entryList({QStringLiteral("tst_*.qml")}, QDir::Files);
    int failed = 0;
    const auto runFile
        = [&](const QString& file, const QStringList& more, const QProcessEnvironment& env) {
              QProcess run;
              run.setProcessChannelMode(QProcess::ForwardedChannels);
              run.setProcessEnvironment(env);
              run.start(QString::fromLocal8Bit(self),
                        QStringList {QStringLiteral("-input"),
                                     QStringLiteral(LISTVIEWS_QML_DIR "/") + file}
                            + more);
              if (!run.waitForFinished(-1) || run.exitStatus() != QProcess::NormalExit
                  || run.exitCode() != 0)
                  ++failed;
          };
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& file : files)
        runFile(file, {}, env);
    // File icons and long paths again at twice the scale, as on a high-density screen.
    QProcessEnvironment scaled = env;
    scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    runFile(QStringLiteral("tst_details.qml"),
            {QStringLiteral("Details::test_urlIconsFitTheirCells"),
             QStringLiteral("Details::test_longPathKeepsItsName")},
            scaled);
    return failed;
}

int main(int argc, char** argv)
{
    if (argc == 1) {
        QCoreApplication app(argc, argv);
        return runEachFile(argv[0]);
    }
    return execUnderNestrelApp(argv[0], [&](const TestEnv&) {
        Setup setup;
        return quick_test_main_with_setup(argc, argv, "tst_listviews", LISTVIEWS_QML_DIR, &setup);
    });
}

#include "tst_listviews.moc"
