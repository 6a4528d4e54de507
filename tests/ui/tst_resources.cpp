// The resource bundles: every path the views and the core load, the icon font with a glyph at
// every code point of the glyph table, and the Constants singleton.

#include "constants.h"
#include "hubtestsupport.h"
#include "uitestsupport.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRawFont>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Path of the icon font inside the resource bundle. Three tests read it separately: as raw font
// bytes, as a registered application font, and as one row of the resource path list. A missing
// font therefore fails in each of those places.
const char* const kIconFont = ":/font/kxfont/fonts/icomoon.ttf";

// The glyph table: name and code point.
const QList<QPair<QString, uint>>& glyphTable()
{
    // Built once on the first call and handed out by const reference, so every test walks the same
    // list. Names may share a code point, as "EmailOpen" and "About_email" do. Both entries still
    // count toward the table size that iconFontCoversTheGlyphLibrary compares against.
    static const QList<QPair<QString, uint>> table = {
        {"Close", 0xE80D},         {"Copy", 0xE80E},          {"Search", 0xE809},
        {"Menu", 0xE831},          {"Expand_L", 0xE829},      {"Expand_R", 0xE828},
        {"Expand_D", 0xE830},      {"Expand_U", 0xE827},      {"Type_text", 0xE863},
        {"Drag_text", 0xE82F},     {"Drag_img", 0xE82D},      {"Drag_url", 0xE82E},
        {"Drag_clr", 0xE82C},      {"View_2_pin", 0xE824},    {"Unpin", 0xE804},
        {"Pinned", 0xE805},        {"Pin_top_off", 0xE900},   {"Pin_top_on", 0xE901},
        {"Fmt2PlainText", 0xE858}, {"Fmt2RichText", 0xE80C},  {"Fmt2Url", 0xE867},
        {"Fmt2Color", 0xE868},     {"EmailOpen", 0xE80F},     {"About_email", 0xE80F},
        {"BrowserOpen", 0xE818},   {"FolderOpen", 0xE816},    {"Rotate", 0xE806},
        {"Image", 0xE821},         {"Download", 0xE80B},      {"Preview", 0xE911},
        {"Add", 0xE902},           {"LabelsStack", 0xE910},   {"About_home", 0xE80A},
        {"Twitter", 0xF099},       {"Weibo", 0xF18A},         {"Dribble", 0xF17D},
        {"directpaste_1", 0xE81A}, {"directpaste_2", 0xE815}, {"directpaste_3", 0xE814},
        {"directpaste_4", 0xE81C}, {"directpaste_5", 0xE819}, {"directpaste_6", 0xE823},
        {"directpaste_7", 0xE81E}, {"directpaste_8", 0xE81D}, {"directpaste_9", 0xE81F},
    };
    return table;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private:
    QQmlEngine m_engine;
    // The QML object that exposes the glyph library's lookups. It stays null until initTestCase
    // creates it, and it is parented to the test so it goes with it.
    QObject* m_fontVars = nullptr;

    // JS functions declared in QML show up as meta-methods that take and return QVariant, so the
    // call must use exactly that signature. If the invoke fails, this returns an invalid QVariant,
    // whose string form is empty. A failed lookup then shows up as a failed comparison instead of
    // a crash.
    QVariant callFv(const char* fn, const QVariant& arg)
    {
        QVariant result;
        if (!QMetaObject::invokeMethod(m_fontVars, fn, Q_RETURN_ARG(QVariant, result),
                                       Q_ARG(QVariant, arg)))
            return {};
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Singletons are registered before the component compiles, because its imports resolve at
        // creation.
        registerUiSingletons(&m_engine);
        QQmlComponent component(&m_engine);
        // An inline component with no URL. It imports the glyph library by its resource URL and
        // wraps two lookups as functions: glyph(name) indexes the library by property name, and
        // badge(index) forwards to the library's badge function.
        component.setData(R"(
            import QtQml
            import "qrc:/qml/FontVars.js" as FV
            QtObject {
                function glyph(name) { return FV[name] }
                function badge(index) { return FV.getDiectPasteCode(index) }
            })",
                          QUrl());
        m_fontVars = component.create();
        QVERIFY2(m_fontVars, qPrintable(component.errorString()));
        m_fontVars->setParent(this);
    }

    void resourcePaths_data()
    {
        QTest::addColumn<QString>("path");
        const QStringList paths = {
            ":/qml/main.qml",
            ":/qml/SharedRefs.qml",
            ":/qml/FontVars.js",
            ":/db/nestrel.db",
            ":/img/arrow_right_black.svg",
            ":/img/arrow_right_white.svg",
            ":/img/done_black.svg",
            ":/img/done_white.svg",
            ":/def.css",
            ":/dark.css",
            kIconFont,
            ":/logo/256.png",
            ":/logo/256@2x.png",
            ":/logo/256@3x.png",
            ":/logo/def.png",
            ":/logo/def@2x.png",
            ":/logo/def@3x.png",
            ":/logo/def_dark.png",
            ":/logo/def_dark@2x.png",
            ":/logo/def_dark@3x.png",
            ":/UpdateWnd.qml",
        };
        // One row per path, named after the path, so a failure names the resource that is missing.
        for (const QString& path : paths)
            QTest::newRow(qPrintable(path)) << path;
    }
    void resourcePaths()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A file that opens but is empty would still pass the open check, so the size is checked
        // too.
        QVERIFY(file.size() > 0);
    }

    void iconFontHasEveryGlyph()
    {
        QFile file(QString::fromLatin1(kIconFont));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        // The raw font is parsed straight from the bytes at pixel size 16. The size affects only
        // metrics, not which characters are mapped.
        QRawFont font(data, 16);
        QVERIFY(font.isValid());
        QCOMPARE(font.familyName(), QStringLiteral("icomoon"));

        // Each entry gets three checks. The library's string must be exactly that one code point.
        // The font must map it. Its outline must not be empty.
        for (const auto& [name, code] : glyphTable()) {
            const QString glyph = callFv("glyph", name).toString();
            QCOMPARE(glyph.toUcs4(), QList<uint> {code});
            QVERIFY2(font.supportsCharacter(code), qPrintable(name));
            // A drawn glyph, not an empty one.
            const quint32 index = font.glyphIndexesForString(glyph).value(0);
            QVERIFY2(!font.pathForGlyph(index).isEmpty(), qPrintable(name));
        }
        // glyph() simply indexes the library by name, so it also reads the font family name
        // properties.
        QCOMPARE(callFv("glyph", "FontIcon").toString(), QStringLiteral("icomoon"));
        QCOMPARE(callFv("glyph", "FontEnglish").toString(), QStringLiteral("Segoe UI"));
        QCOMPARE(callFv("glyph", "FontChina").toString(), QStringLiteral("Microsoft Yahei"));
    }

    // Every code point the glyph library names, also ones the table above would miss.
    void iconFontCoversTheGlyphLibrary()
    {
        QFile js(QStringLiteral(":/qml/FontVars.js"));
        QVERIFY(js.open(QIODevice::ReadOnly));
        QFile file(QString::fromLatin1(kIconFont));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QRawFont font(file.readAll(), 16);
        // The raw string keeps both backslashes, so the pattern matches one literal backslash, a
        // "u" and exactly four hex digits, as they are written in the script's source text.
        const QRegularExpression escape(QStringLiteral(R"(\\u([0-9a-fA-F]{4}))"));
        int count = 0;
        for (const auto& m : escape.globalMatch(QString::fromUtf8(js.readAll()))) {
            // The four captured digits are read as base 16. For example, "E80D" becomes 0xE80D,
            // which is 59405.
            const uint code = m.captured(1).toUInt(nullptr, 16);
            QVERIFY2(font.supportsCharacter(code), qPrintable(m.captured(0)));
            ++count;
        }
        // If the pattern matched nothing, the loop would pass without checking anything. This
        // bound makes the scan find at least as many escapes as the table has entries.
        QVERIFY(count >= glyphTable().size());
    }

    void iconFontLoadsAsFamily()
    {
        QFile file(QString::fromLatin1(kIconFont));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A return of -1 means the data was not accepted as a font. The registration stays for the
        // rest of the process.
        const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
        QVERIFY(id >= 0);
        QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList {"icomoon"});
    }

    void directPasteBadges()
    {
        // Badge index i maps to name number i + 1. For example, badge(0) must equal the glyph
        // named "directpaste_1", and badge(8) must equal "directpaste_9".
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(callFv("badge", i).toString(),
                     callFv("glyph", QStringLiteral("directpaste_%1").arg(i + 1)).toString());
        }
        // Two out-of-range integers, one on each side, plus a fraction and a string must all come
        // back with an empty string form.
        for (const QVariant& bad : {QVariant(-1), QVariant(9), QVariant(1.5), QVariant("x")})
            QCOMPARE(callFv("badge", bad).toString(), QString());
    }

    void constants()
    {
        Constants c;
        QCOMPARE(c.app_name(), QStringLiteral("Nestrel"));
        QCOMPARE(c.app_ver(), QStringLiteral("2.1.0"));
        QCOMPARE(c.url_home().path(), QStringLiteral("/nestrel/"));
        QCOMPARE(c.url_ocellus().path(), QStringLiteral("/ocellus/"));
        // The contact address is stored bare, without a scheme, unlike the web links below.
        QVERIFY(c.url_emial_addr().scheme().isEmpty());
        QVERIFY(c.url_emial_addr().toString().endsWith(QStringLiteral(".example")));
        QCOMPARE(c.url_report_bug(), c.url_report_bug_cn());
        // Each web link must parse, use https, and sit on a host under the reserved ".example"
        // domain.
        for (const QUrl& url : {c.url_home(), c.url_sns(), c.url_sns_cn(), c.url_report_bug(),
                                c.url_designer(), c.url_ocellus()}) {
            QVERIFY2(url.isValid() && url.scheme() == "https", qPrintable(url.toString()));
            QVERIFY2(url.host().endsWith(QStringLiteral(".example")), qPrintable(url.toString()));
        }
        const QList<int> types = {c.dt_all(), c.dt_urls(), c.dt_html(),   c.dt_img(),
                                  c.dt_clr(), c.dt_txt(),  c.dt_unknown()};
        // The display type ids must be the consecutive values 0 to 6 in this order. The
        // parentheses keep the braced list's commas out of the macro's argument split.
        QCOMPARE(types, (QList<int> {0, 1, 2, 3, 4, 5, 6}));
    }
};

int main(int argc, char** argv)
{
    // The factory ignores the environment and builds a fresh test object for the shared runner.
    return execHubTest(argc, argv,
                       [](const TestEnv&) { return std::make_unique<TestResources>(); });
}

#include "tst_resources.moc"
