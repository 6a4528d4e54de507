// The shared UI state: settings it mirrors, the debounced and immediate write-backs, changes
// made elsewhere, the row heights of the modes and the text colour on tag chips.

#include "hubtestsupport.h"
#include "inihelper.h"
#include "nestrelapp.h"
#include "qmlhelper.h"
#include "uitestsupport.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

namespace {

IniHelper* ini()
{
    // All settings reads and writes in these tests go through the application's IniHelper.
    return nestrelApp()->ini();
}

// The keys written, in order, while the spy lives.
QStringList writtenKeys(const QSignalSpy& spy)
{
    QStringList keys;
    // The first argument of each `settingChanged` emission is the key, so the list keeps the keys
    // in emission order.
    for (const QList<QVariant>& args : spy)
        keys << args.at(0).toString();
    return keys;
}

// Passes no argument when both are invalid and one when only `b` is invalid. Any other combination
// passes both. It returns an invalid QVariant if the call fails.
QVariant call(QObject* obj, const char* fn, const QVariant& a = {}, const QVariant& b = {})
{
    QVariant result;
    bool ok = false;
    if (!b.isValid() && !a.isValid())
        ok = QMetaObject::invokeMethod(obj, fn, Q_RETURN_ARG(QVariant, result));
    else if (!b.isValid())
        ok = QMetaObject::invokeMethod(obj, fn, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a));
    else
        ok = QMetaObject::invokeMethod(obj, fn, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a),
                                       Q_ARG(QVariant, b));
    return ok ? result : QVariant();
}

} // namespace

class TestSharedRefs : public QObject
{
    Q_OBJECT

private:
    QQmlEngine m_engine;
    // This object is shared by all the slots, which run in declaration order. Slots that change
    // `is_dark`, the font size or the animation time set them back before they end.
    QObject* m_refs = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        // These settings are written before `sharedRefs()` creates the mirror, so it starts with
        // dv_pos 3 and a tags string that is not JSON.
        ini()->setIni(ini()->dv_pos(), 3);
        ini()->setIni(ini()->tags_data(), QStringLiteral("not json at all"));
        // The file must not import the module it is registered into.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Cyclic dependency")));
        registerUiSingletons(&m_engine);
        m_refs = sharedRefs(&m_engine);
        QVERIFY(m_refs);
    }

    void mirrorsTheSettings()
    {
        // These values are the mirror's start-up state. `list_min_width` is derived as 30 + 3 *
        // (lihv_plain - 6); for example, a plain height of 20 gives 72.
        QCOMPARE(m_refs->property("dv_pos").toInt(), 3);
        QCOMPARE(m_refs->property("dv_visible").toBool(), true);
        QCOMPARE(m_refs->property("item_height_type").toInt(), 1);
        QCOMPARE(m_refs->property("ft_sz").toReal(), 10.5);
        QCOMPARE(m_refs->property("tags_data").toString(), QStringLiteral("not json at all"));
        QCOMPARE(m_refs->property("ft_name").toString(), ini()->ft_name());
        QCOMPARE(m_refs->property("is_cn").toBool(), false);
        QCOMPARE(m_refs->property("list_min_width").toReal(),
                 30 + 3 * (m_refs->property("lihv_plain").toReal() - 6));
        QVERIFY(m_refs->property("list_ft_height").toReal() > 0);
    }

    void debouncedWriteIsOneWriteWithTheLastValue()
    {
        QSignalSpy written(ini(), &IniHelper::settingChanged);
        // Three quick changes write nothing yet, and the stored value stays 3.
        m_refs->setProperty("dv_pos", 1);
        m_refs->setProperty("dv_pos", 2);
        m_refs->setProperty("dv_pos", 1);
        QVERIFY(written.isEmpty());
        QCOMPARE(ini()->getIniInt(ini()->dv_pos()), 3);
        // Once the debounce has run there must be exactly one write, carrying the last value, 1.
        // The later waits show that no second write follows.
        QTRY_VERIFY(!written.isEmpty());
        QTest::qWait(50);
        QCOMPARE(writtenKeys(written).join(","), QStringLiteral("dv_pos"));
        QCOMPARE(ini()->getIniInt(ini()->dv_pos()), 1);
        QTest::qWait(300);
        QCOMPARE(writtenKeys(written).join(","), QStringLiteral("dv_pos"));
    }

    // Quitting runs cleanup(): a change younger than the debounce is still stored, with the
    // row-height mode, which is written only then.
    void cleanupFlushesPendingWrites()
    {
        QSignalSpy written(ini(), &IniHelper::settingChanged);
        // The row-height mode emits no write when it changes; it is stored only by `cleanup()`.
        m_refs->setProperty("item_height_type", 4);
        QVERIFY(written.isEmpty());
        m_refs->setProperty("dv_visible", false);
        m_refs->setProperty("tags_data", QStringLiteral("[]"));
        // `cleanup()` writes the pending values in a fixed order: dv_visible, then tags_data, then
        // the row-height mode.
        call(m_refs, "cleanup");
        QCOMPARE(writtenKeys(written),
                 (QStringList {"dv_visible", "tags_data", "list_item_height_type"}));
        // `getIniBl` gives 0 for a stored false.
        QCOMPARE(ini()->getIniBl(ini()->dv_visible()), 0);
        QCOMPARE(ini()->getIniStr(ini()->tags_data()), QStringLiteral("[]"));
        QCOMPARE(ini()->getIniInt(ini()->list_item_height_type()), 4);
        // After the flush, the debounce timer does not write the same values again.
        QTest::qWait(300);
        QCOMPARE(written.size(), 3);
    }

    void immediateWrites()
    {
        QSignalSpy written(ini(), &IniHelper::settingChanged);
        QSignalSpy theme(QmlHelper::Instance(), &QmlHelper::sigUpdateAppTheme);
        const bool dark = ini()->isDark();
        // These properties write at once under their own key names: show_fx_key goes to
        // key_enable_fn, pin_show_names to show_tag_names, and is_dark to theme_style.
        m_refs->setProperty("show_fx_key", true);
        m_refs->setProperty("pin_show_names", true);
        m_refs->setProperty("is_dark", !dark);
        QCOMPARE(writtenKeys(written),
                 (QStringList {"key_enable_fn", "show_tag_names", "theme_style"}));
        QCOMPARE(ini()->getIniBl(ini()->key_enable_fn()), 1);
        QCOMPARE(ini()->isDark(), !dark);
        // Flipping `is_dark` also emits `sigUpdateAppTheme` once, carrying the new value.
        QCOMPARE(theme.size(), 1);
        QCOMPARE(theme.at(0).at(0).toBool(), !dark);
        m_refs->setProperty("is_dark", dark);
    }

    // A write elsewhere reaches the mirror, and is not written back a second time.
    void externalChangesFollow()
    {
        QSignalSpy written(ini(), &IniHelper::settingChanged);
        // Writes made directly through IniHelper reach the mirror synchronously, as the
        // comparisons that follow without waiting show.
        ini()->setIni(ini()->dv_pos(), 2);
        ini()->setIni(ini()->list_item_height_type(), 0);
        ini()->setIni(ini()->ft_sz_pt(), 12.0);
        QCOMPARE(m_refs->property("dv_pos").toInt(), 2);
        QCOMPARE(m_refs->property("item_height_type").toInt(), 0);
        QCOMPARE(m_refs->property("ft_sz").toReal(), 12.0);
        QSignalSpy theme(QmlHelper::Instance(), &QmlHelper::sigUpdateAppTheme);
        const bool dark = ini()->isDark();
        ini()->setDark(!dark);
        QCOMPARE(m_refs->property("is_dark").toBool(), !dark);
        QCOMPARE(theme.size(), 1);
        QTest::qWait(300);
        // The count of 4 is the three setIni calls plus setDark. The wait shows that the mirror
        // adds no write-back of its own.
        QCOMPARE(written.size(), 4);
        ini()->setDark(dark);
        ini()->setIni(ini()->ft_sz_pt(), 10.5);
    }

    void rowHeights()
    {
        const qreal plain = m_refs->property("lihv_plain").toReal();
        const qreal small = m_refs->property("lihv_small").toReal();
        const qreal def = m_refs->property("lihv_default").toReal();
        const qreal medium = m_refs->property("lihv_medium").toReal();
        const qreal large = m_refs->property("lihv_large").toReal();
        // Each mode adds a fixed step to the one before: small is plain + 17, then 34 more for
        // each later mode. For example, plain 20 gives 37, 71, 105 and 139.
        QCOMPARE(small, plain + 17);
        QCOMPARE(def, small + 34);
        QCOMPARE(medium, def + 34);
        QCOMPARE(large, medium + 34);
        const struct
        {
            QVariant type;
            qreal height;
        } cases[] = {{1, small}, {2, def}, {3, medium}, {4, large}, {"3", medium},
                     {0, def},   {5, def}, {99, def},   {"x", def}};
        for (const auto& c : cases)
            QCOMPARE(call(m_refs, "getCustomLIHV", c.type).toReal(), c.height);

        const struct
        {
            int mode;
            qreal height;
        } modes[] = {{0, plain}, {1, small}, {4, large}, {5, def}, {42, def}};
        for (const auto& m : modes) {
            m_refs->setProperty("item_height_type", m.mode);
            QCOMPARE(m_refs->property("item_height_val").toReal(), m.height);
        }
    }

    void colorOnTag()
    {
        // Light tags such as yellow and white get dark text, while red and black get light text. A
        // selected tag gets light text even on yellow.
        const struct
        {
            const char* clr;
            bool selected;
            const char* text;
        } cases[] = {{"#F9A825", false, "#2b2220"},
                     {"#D32F2F", false, "#fff8f6"},
                     {"#F9A825", true, "#fff7f4"},
                     {"#ffffff", false, "#2b2220"},
                     {"#000000", false, "#fff8f6"}};
        for (const auto& c : cases) {
            QCOMPARE(call(m_refs, "colorOnTag", QString::fromLatin1(c.clr), c.selected).toString(),
                     QString::fromLatin1(c.text));
        }
    }

    void palette()
    {
        // With a duration of 0, colour changes take effect at once, so reads made right after
        // `is_dark` changes see the final colours.
        m_refs->setProperty("animation_duration", 0);
        const bool dark = m_refs->property("is_dark").toBool();
        m_refs->setProperty("is_dark", true);
        QCOMPARE(m_refs->property("clr_bg").value<QColor>(), QColor("#19191b"));
        QCOMPARE(m_refs->property("clr_accent").value<QColor>(), QColor("#ff6b67"));
        // Links of rich text take the accent, not the palette's pure blue on the dark ground.
        QCOMPARE(QGuiApplication::palette().color(QPalette::Link), QColor("#ff6b67"));
        // A tolerance is used because alpha is stored in 8 bits: 0.12 * 255 = 30.6, which stores
        // as 31/255 ≈ 0.1216.
        QVERIFY(qAbs(m_refs->property("clr_selected_strong").value<QColor>().alphaF() - 0.12)
                < 0.005);
        m_refs->setProperty("is_dark", false);
        QCOMPARE(m_refs->property("clr_bg").value<QColor>(), QColor("#f6f3ef"));
        QCOMPARE(m_refs->property("clr_border").value<QColor>(), QColor("#d8d0c6"));
        // In light mode the application palette's link colour must also follow the light accent.
        QCOMPARE(QGuiApplication::palette().color(QPalette::Link), QColor("#d93b6a"));
        QVERIFY(qAbs(m_refs->property("clr_selected_soft").value<QColor>().alphaF() - 0.05)
                < 0.005);
        // Restores the theme and the animation time so that they do not leak into later tests.
        m_refs->setProperty("is_dark", dark);
        m_refs->setProperty("animation_duration", 200);
    }
};

int main(int argc, char** argv)
{
    // The factory ignores TestEnv and builds a fresh test object.
    return execHubTest(argc, argv,
                       [](const TestEnv&) { return std::make_unique<TestSharedRefs>(); });
}

#include "tst_sharedrefs.moc"
