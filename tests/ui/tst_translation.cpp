// The Simplified Chinese translation: its source covers every translatable text of Nestrel, and the
// file built beside the program comes up through the start-up when it is the chosen language.
#include "cmain.h"
#include "hubtestsupport.h"
#include "inihelper.h"
#include "nestrelapp.h"
#include "qmlhelper.h"
#include "testenv.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

struct Message
{
    QString context;
    QString source;
    QString comment;
    QString type; // "" when finished
    QStringList translations; // one per plural form
    QString key() const { return context + u'\x1f' + source + u'\x1f' + comment; }
    QString name() const { return context + QStringLiteral(" / \"") + source + u'"'; }
};

Message readMessage(QXmlStreamReader& xml, const QString& context)
{
    Message m;
    m.context = context;
    const bool numerus = xml.attributes().value(QStringLiteral("numerus")) == u"yes";
    while (xml.readNextStartElement()) {
        if (xml.name() == u"source") {
            m.source = xml.readElementText();
        } else if (xml.name() == u"comment") {
            m.comment = xml.readElementText();
        } else if (xml.name() == u"translation") {
            m.type = xml.attributes().value(QStringLiteral("type")).toString();
            if (!numerus) {
                m.translations << xml.readElementText();
                continue;
            }
            while (xml.readNextStartElement()) {
                if (xml.name() == u"numerusform")
                    m.translations << xml.readElementText();
                else
                    xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    return m;
}

QList<Message> readTs(const QString& path)
{
    QList<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"name")
            context = xml.readElementText();
        else if (xml.name() == u"message")
            messages << readMessage(xml, context);
    }
    return xml.hasError() ? QList<Message>() : messages;
}

// What a translation must carry over from its source: placeholders and markup.
QStringList fixedParts(const QString& text)
{
    static const QRegularExpression parts(QStringLiteral("%L?\\d+|<[^>]*>"));
    QStringList found;
    for (const QRegularExpressionMatch& m : parts.globalMatch(text))
        found << m.captured();
    found.sort();
    return found;
}

// Every visible text of a window's items (labels, buttons, fields and their placeholders).
QStringList textsOf(const QQuickWindow* wnd)
{
    QStringList texts;
    QList<QQuickItem*> pending {wnd->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (item->isVisible()) {
            for (const char* property : {"text", "placeholderText"}) {
                const QVariant value = item->property(property);
                if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                    texts << value.toString();
            }
        }
        pending << item->childItems();
    }
    return texts;
}

QQuickWindow* windowShowing(const QString& text)
{
    for (QWindow* wnd : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(wnd);
        if (quick && textsOf(quick).contains(text))
            return quick;
    }
    return nullptr;
}

QQuickWindow* windowTitled(const QString& title)
{
    for (QWindow* wnd : QGuiApplication::topLevelWindows()) {
        if (wnd->title() == title)
            return qobject_cast<QQuickWindow*>(wnd);
    }
    return nullptr;
}

} // namespace

class TestTranslation : public QObject
{
    Q_OBJECT

public:
    explicit TestTranslation(const TestEnv& env)
        : m_env(env)
    { }

private Q_SLOTS:
    void sourceTranslatesEveryText()
    {
        const QString committedPath = QStringLiteral(NESTREL_SOURCE_DIR "/i18n/zh_CN.ts");
        const QList<Message> committed = readTs(committedPath);
        QVERIFY(!committed.isEmpty());

        // Refresh a copy from the sources as a developer would before a commit.
        QTemporaryDir dir;
        const QString refreshedPath = dir.filePath(QStringLiteral("zh_CN.ts"));
        QVERIFY(QFile::copy(committedPath, refreshedPath));
        QProcess lupdate;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUPDATE"), QStringLiteral(NESTREL_LUPDATE));
        lupdate.setProcessEnvironment(env);
        lupdate.setProcessChannelMode(QProcess::ForwardedChannels);
        lupdate.start(QStringLiteral(NESTREL_SOURCE_DIR "/scripts/update-translations.sh"),
                      {refreshedPath});
        QVERIFY(lupdate.waitForFinished(120000));
        QCOMPARE(lupdate.exitCode(), 0);
        const QList<Message> refreshed = readTs(refreshedPath);
        QVERIFY(!refreshed.isEmpty());

        QStringList faults;
        QSet<QString> current;
        for (const Message& m : refreshed) {
            current << m.key();
            if (!m.type.isEmpty())
                faults << m.type + QStringLiteral(": ") + m.name();
            else if (m.translations.isEmpty() || m.translations.contains(QString()))
                faults << QStringLiteral("empty: ") + m.name();
            for (const QString& translation : m.translations) {
                if (fixedParts(translation) != fixedParts(m.source))
                    faults << QStringLiteral("placeholders or markup differ: ") + m.name();
            }
        }
        // A text gone from the sources stays out of the committed file.
        for (const Message& m : committed) {
            if (!current.contains(m.key()))
                faults << QStringLiteral("no longer in the sources: ") + m.name();
        }
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QStringLiteral("run scripts/update-translations.sh and translate:\n")
                            + faults.join(u'\n')));
        QCOMPARE(refreshed.size(), committed.size());
    }

    // A visible text written as a bare string in QML never reaches the translation: the text
    // properties of every QML file take their words through qsTr or qsTranslate. Language names
    // (each in its own language), markup and handles are no words to translate.
    void qmlTextsGoThroughTranslation()
    {
        // Written without raw strings: moc reads this file too.
        static const QRegularExpression property(QStringLiteral(
            "\\b(text|tooltip_str|tooltip_text|placeholderText|title|status_text)\\s*:\\s*(.*)$"));
        static const QString quoted = QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\"");
        static const QRegularExpression translated(
            // A disambiguation and a count (plural forms) may follow the text.
            QStringLiteral("qsTr\\(%1\\)|qsTranslate\\(\"[^\"]*\",\\s*%1(?:,[^)]*)?\\)")
                .arg(quoted));
        static const QRegularExpression literal(QStringLiteral("(%1)").arg(quoted));
        static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
        QStringList faults;
        QDirIterator it(QStringLiteral(NESTREL_SOURCE_DIR "/qml"), {QStringLiteral("*.qml")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QStringList lines = QString::fromUtf8(readAll(path)).split(u'\n');
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const QRegularExpressionMatch m = property.match(lines[i]);
                // The language box lists each language by its own name.
                if (!m.hasMatch() || lines[i].contains(QLatin1String("value:")))
                    continue;
                QString rest = m.captured(2);
                rest.remove(translated);
                for (const QRegularExpressionMatch& lit : literal.globalMatch(rest)) {
                    const QString text = lit.captured(1).mid(1).chopped(1);
                    if (text.contains(u'<') || text.startsWith(u'@') || !text.contains(word))
                        continue;
                    faults << QStringLiteral("%1:%2: %3")
                                  .arg(QFileInfo(path).fileName())
                                  .arg(i + 1)
                                  .arg(lines[i].trimmed());
                }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void chosenLanguageComesUpAtStart()
    {
        IniHelper* ini = nestrelApp()->ini();
        ini->setIni(ini->lang(), ini->i18n_cn_zh());
        ini->setIni(ini->autoupdate(), false);
        // A database that does not read: the store replaces it while the program starts, and
        // says so in the user's language.
        QVERIFY(writeFile(m_env.dataDir() + QStringLiteral("nestrel.db"), QByteArray(4096, 'x')));
        QSignalSpy trayTexts(QmlHelper::Instance(), &QmlHelper::sigShowTrayText);
        m_main = std::make_unique<CMain>();
        QVERIFY(m_main->init());

        // Texts of the program's C++ code, and Qt's own that its file and message boxes show.
        const struct
        {
            const char* context;
            const char* source;
            const char* chinese;
        } texts[] = {
            {"Global", "Application started.", "程序已启动。"},
            {"MainView", "About Nestrel", "关于 Nestrel"},
            {"QFileDialog", "Look in:", "查找范围："},
            {"QPlatformTheme", "Cancel", "取消"},
        };
        for (const auto& text : texts) {
            QCOMPARE(QCoreApplication::translate(text.context, text.source),
                     QString::fromUtf8(text.chinese));
        }
        // The main window's title bar and search field.
        QQuickWindow* mainWnd = nullptr;
        QVERIFY(waitUntil([&] { return (mainWnd = windowShowing(QStringLiteral("最近复制"))); }));
        const QStringList mainTexts = textsOf(mainWnd);
        QVERIFY2(mainTexts.contains(QStringLiteral("搜索最近复制的内容")),
                 qPrintable(mainTexts.join(u'|')));
        QVERIFY(!mainTexts.contains(QStringLiteral("Recent copies")));

        // The settings window: its title, tabs and the general tab's labels. The request reaches
        // the controller once the start-up's second stage has run (asking again only raises it).
        QQuickWindow* settings = nullptr;
        QVERIFY(waitUntil([&] {
            Q_EMIT QmlHelper::Instance()->sigMenuSettings();
            return (settings = windowTitled(QStringLiteral("设置")));
        }));
        QStringList settingsTexts;
        QVERIFY(waitUntil([&] {
            settingsTexts = textsOf(settings);
            return settingsTexts.contains(QStringLiteral("语言"));
        }));
        for (const char* text : {"常规", "剪贴板", "固定", "键盘", "主题", "显示托盘图标", "确定"})
            QVERIFY2(settingsTexts.contains(QString::fromUtf8(text)), text);

        // The About window: every text in Chinese but the program's name, version and handle.
        QQuickWindow* about = nullptr;
        QVERIFY(waitUntil([&] {
            Q_EMIT QmlHelper::Instance()->sigMenuAbout();
            return (about = windowTitled(QStringLiteral("关于")));
        }));
        QStringList aboutTexts;
        QVERIFY(waitUntil([&] {
            aboutTexts = textsOf(about);
            return aboutTexts.contains(QStringLiteral("一款 Linux 剪贴板工具"));
        }));
        static const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}"));
        for (const QString& text : std::as_const(aboutTexts)) {
            QString rest = text;
            rest.remove(QCoreApplication::applicationName()).remove(QStringLiteral("Linux"));
            QVERIFY2(!rest.contains(english), qPrintable(text));
        }

        QVERIFY(waitUntil([&] { return !trayTexts.isEmpty(); }));
        const QString notice = trayTexts.first().first().toString();
        QVERIFY2(notice.startsWith(QStringLiteral("无法读取剪贴板数据库，已用新数据库替换。")),
                 qPrintable(notice));
    }

    void cleanupTestCase() { m_main.reset(); }

private:
    const TestEnv& m_env;
    std::unique_ptr<CMain> m_main;
};

int main(int argc, char** argv)
{
    return execHubTest(argc, argv,
                       [](const TestEnv& env) { return std::make_unique<TestTranslation>(env); });
}

#include "tst_translation.moc"
