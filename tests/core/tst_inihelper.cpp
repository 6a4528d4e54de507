/*
 * Tests the settings layer IniHelper as the application uses it. The layer keeps a main store
 * (config.ini or the native store) and a user.ini. The tests cover defaults, the QML-facing
 * interface, seeding and repair of user.ini, fallback on malformed values, choice of store,
 * portable mode, symbolic links, unreadable stores, refused writes, file permissions, reset,
 * fonts, the dark flag and autostart entries. Each test gets a fresh TestEnv from init(). Fixture
 * files go to the paths from pathOf() before start() builds and loads a helper. Most file contents
 * are read back with QSettings or readAll only after the helper is destroyed. Because of
 * failOnWarning, every warning a test provokes must be announced with ignoreMessage first.
 */
#include "appfolders.h"
#include "inihelper.h"
#include "qmlhelper.h"

#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QPoint>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSize>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Where a settings file of a fixture lies.
enum Store { DocumentsConfig, DataConfig, NativeConf, DocumentsUser, DataUser, ProgramConfig };

// Set as the application version in initTestCase; reset() expects ver_num to take exactly this
// value.
const QString kVersion = QStringLiteral("2.1.0");

// The 27 in-window shortcut keys and the other user.ini keys with the values a first start
// seeds (img_saving_path is checked apart: it depends on the environment).
const QMap<QString, QString>& seededUserDefaults()
{
    // Built once on first call. It holds 33 entries: 27 shortcuts, five list limits and heights,
    // and preview_by_hover. Values are strings because the tests read user.ini back with
    // QSettings::value().toString(). freshUserIni compares this whole map, and interfaceForQml
    // counts it. A key added to the seeding must therefore be added here too.
    static const QMap<QString, QString> map = {
        {"shortcut_pin_item", "P"},
        {"shortcut_direct_paste_enter", "Enter"},
        {"shortcut_direct_paste_return", "Return"},
        {"shortcut_switch_preview_visible", "V"},
        {"shortcut_switch_preview_pos", "T"},
        {"shortcut_search", "Ctrl+F"},
        {"shortcut_switch_input_focus", "Tab"},
        {"shortcut_action_1", "1"},
        {"shortcut_action_2", "2"},
        {"shortcut_action_3", "3"},
        {"shortcut_action_4", "4"},
        {"shortcut_switch_to_pin", "Right"},
        {"shortcut_switch_to_main", "Left"},
        {"shortcut_locate_item", "L"},
        {"shortcut_activate_item", "Space"},
        {"shortcut_del_item", "Ctrl+D"},
        {"shortcut_del_item2", "Del"},
        {"shortcut_del_item_all", "Ctrl+Shift+D"},
        {"shortcut_move_to_next_item", "S"},
        {"shortcut_move_to_prev_item", "W"},
        {"shortcut_move_to_left_list", "A"},
        {"shortcut_move_to_right_list", "D"},
        {"shortcut_switch_item_height", "H"},
        {"shortcut_ocellus", "Ctrl+S"},
        {"shortcut_show_settings", "Ctrl+,"},
        {"shortcut_close_wnd", "Ctrl+W"},
        {"shortcut_stayontop_wnd", "Ctrl+`"},
        {"list_item_max_count", "250"},
        {"list_item_max_count_pin", "99"},
        {"list_item_height_variant_image", "150"},
        {"list_item_height_variant_text", "70"},
        {"list_item_height_variant_color", "50"},
        {"preview_by_hover", "true"},
    };
    return map;
}

// The 22 keys of the main store. Together with the 33 seeded keys and img_saving_path they make
// the 56 names for which interfaceForQml expects a QML-callable getter.
const QStringList kMainKeys = {
    "lang",           "ft_sz_pt",
    "theme_style",    "run_as_admin",
    "autoupdate",     "show_tray",
    "hide_wnd_when",  "dv_pos",
    "dv_visible",     "list_item_height_type",
    "search_history", "show_tag_names",
    "tags_data",      "key_show_clip",
    "key_show_pin",   "key_pause_monitor",
    "key_enable_fn",  "wnd_size",
    "wnd_pos",        "stay_on_top",
    "ver_num",        "update_last_checked",
};

// Calls the typed getter named by getter ("str", "int", "real", "bl") and returns its result.
QVariant typedValue(const IniHelper& ini, const QString& getter, const QString& key)
{
    // Any other getter name, such as "raw" in the data rows, falls through to getIni and returns
    // the stored QVariant unconverted. That is why an unknown key read "raw" compares to an
    // invalid QVariant.
    if (getter == "str")
        return ini.getIniStr(key);
    if (getter == "int")
        return ini.getIniInt(key);
    if (getter == "real")
        return ini.getIniReal(key);
    if (getter == "bl")
        return ini.getIniBl(key);
    return ini.getIni(key);
}

} // namespace

// QTest runs each private slot as a test function, with init() before it and cleanup() after it. A
// slot whose name ends in _data supplies the rows for the slot of the same name.
class TestIniHelper : public QObject
{
    Q_OBJECT

private:
    // Replaced for every test in init() and destroyed in cleanup(), so no fixture or written store
    // carries over from one test to the next.
    std::unique_ptr<TestEnv> m_env;

    // A folder under the environment root. It acts as the program folder only after
    // appfolders_testing::setProgramFolder points there, as the portable-mode tests do.
    QString program() const { return m_env->root() + "/prog"; }
    // documentsDir() and dataDir() are joined to the file name without a separator, so they must
    // end in one. configHome() and program() get one added. The native store is the
    // organisation-named folder and application-named .conf file under the config home redirected
    // in init().
    QString pathOf(Store store) const
    {
        switch (store) {
        case DocumentsConfig:
            return m_env->documentsDir() + "config.ini";
        case DataConfig:
            return m_env->dataDir() + "config.ini";
        case NativeConf:
            return m_env->configHome() + "/Maelor/Nestrel.conf";
        case DocumentsUser:
            return m_env->documentsDir() + "user.ini";
        case DataUser:
            return m_env->dataDir() + "user.ini";
        case ProgramConfig:
            return program() + "/config.ini";
        }
        // Each enumerator returns inside the switch. This line is reached only for an int cast to
        // Store that matches no enumerator, since the data rows carry stores as plain ints.
        return {};
    }

    // The application's start-up steps for the settings.
    std::unique_ptr<IniHelper> start()
    {
        // Construction alone does not choose stores: path() and userPath() are checked only after
        // loadDefaults. Because loadDefaults can itself emit settingChanged (on a first run, for
        // theme_style), a spy attached to the result of start() never sees that emission.
        auto ini = std::make_unique<IniHelper>();
        ini->loadDefaults();
        return ini;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The organisation and application names decide the native store path used by
        // pathOf(NativeConf) and the name of the autostart entry checked at the end.
        QCoreApplication::setOrganizationName("Maelor");
        QCoreApplication::setApplicationName("Nestrel");
        QCoreApplication::setApplicationVersion(kVersion);
    }

    void init()
    {
        // A new environment per test, so a store written by an earlier test can never be chosen or
        // read.
        m_env = std::make_unique<TestEnv>();
        QVERIFY(m_env->isValid());
        // QSettings keeps the first user config folder it saw; follow the fresh HOME.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_env->configHome());
        // Both formats are redirected, so a QSettings opened by scope resolves under this test's
        // config home in either format.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_env->configHome());
        // Any warning not announced beforehand with ignoreMessage fails the test. Each
        // announcement absorbs one matching message. A test that expects one warning therefore
        // also proves that no second one appears.
        QTest::failOnWarning(QRegularExpression(".*"));
    }

    void cleanup()
    {
        // Undoes a portable test's program folder and clears the "restart" property that reset()
        // sets on the application object, so neither reaches the next test.
        appfolders_testing::setProgramFolder(QCoreApplication::applicationDirPath());
        qApp->setProperty("restart", QVariant());
        m_env.reset();
    }

    void defaults_data()
    {
        // Each row names a key, a typedValue getter and the value a helper with no stores at all
        // must return.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("lang") << "lang"
                              << "str" << QVariant("en");
        QTest::newRow("ft_sz_pt") << "ft_sz_pt"
                                  << "real" << QVariant(10.5);
        // Flags read through getIniBl are expected as the ints 0 and 1, since getIniBl returns int
        // (checked at the end of interfaceForQml).
        QTest::newRow("theme_style") << "theme_style"
                                     << "bl" << QVariant(0);
        QTest::newRow("run_as_admin") << "run_as_admin"
                                      << "bl" << QVariant(0);
        QTest::newRow("autoupdate") << "autoupdate"
                                    << "bl" << QVariant(1);
        QTest::newRow("show_tray") << "show_tray"
                                   << "bl" << QVariant(1);
        QTest::newRow("hide_wnd_when") << "hide_wnd_when"
                                       << "int" << QVariant(0);
        QTest::newRow("dv_pos") << "dv_pos"
                                << "int" << QVariant(3);
        QTest::newRow("dv_visible") << "dv_visible"
                                    << "bl" << QVariant(1);
        QTest::newRow("list_item_height_type") << "list_item_height_type"
                                               << "int" << QVariant(1);
        QTest::newRow("search_history") << "search_history"
                                        << "str" << QVariant("[]");
        QTest::newRow("show_tag_names") << "show_tag_names"
                                        << "bl" << QVariant(0);
        // Built with fromUtf8 because the literal holds a multi-byte UTF-8 sequence that must
        // survive as one character.
        QTest::newRow("tags_data")
            << "tags_data"
            << "str"
            << QVariant(QString::fromUtf8(
                   "[{\"tag\":\"\xF0\x9F\x93\x8C Favor\",\"clr\":\"#D32F2F\",\"alive\":true}]"));
        QTest::newRow("key_show_clip") << "key_show_clip"
                                       << "str" << QVariant("Ctrl+Shift+C");
        QTest::newRow("key_show_pin") << "key_show_pin"
                                      << "str" << QVariant("");
        QTest::newRow("key_pause_monitor") << "key_pause_monitor"
                                           << "str" << QVariant("");
        QTest::newRow("key_enable_fn") << "key_enable_fn"
                                       << "bl" << QVariant(0);
        // Read raw, because the default is a QSize (and a QPoint below), not a number or string.
        QTest::newRow("wnd_size") << "wnd_size"
                                  << "raw" << QVariant(QSize(0, 0));
        QTest::newRow("wnd_pos") << "wnd_pos"
                                 << "raw" << QVariant(QPoint(0, 0));
        QTest::newRow("stay_on_top") << "stay_on_top"
                                     << "bl" << QVariant(0);
        QTest::newRow("ver_num is empty on the first run") << "ver_num"
                                                           << "str" << QVariant("");
        QTest::newRow("update_last_checked") << "update_last_checked"
                                             << "int" << QVariant(0);
        // Unknown keys give an empty string, zero, or an invalid QVariant, and no warning: under
        // failOnWarning, any warning here would fail the row.
        QTest::newRow("unknown key: str") << "no_such_key"
                                          << "str" << QVariant("");
        QTest::newRow("unknown key: int") << "no_such_key"
                                          << "int" << QVariant(0);
        QTest::newRow("unknown key: bl") << "no_such_key"
                                         << "bl" << QVariant(0);
        QTest::newRow("unknown key: raw") << "no_such_key"
                                          << "raw" << QVariant();
    }

    void defaults()
    {
        QFETCH(QString, key);
        QFETCH(QString, getter);
        QFETCH(QVariant, expected);
        // A fresh environment has no stores, so every value comes from the defaults that
        // loadDefaults puts in place.
        auto ini = start();
        QCOMPARE(typedValue(*ini, getter, key), expected);
    }

    void interfaceForQml()
    {
        auto ini = start();
        const QMetaObject* mo = ini->metaObject();

        // Constant properties, in this order.
        const QList<std::pair<const char*, QVariant>> properties = {
            {"i18n_en", "en"},
            {"i18n_cn_zh", "zh_CN"},
            {"ft_name", "Segoe UI"},
            {"dp_l", 1},
            {"dp_r", 2},
            {"dp_b", 3},
            {"liht_plain", 0},
            {"liht_small", 1},
            {"liht_default", 2},
            {"liht_medium", 3},
            {"liht_large", 4},
            {"liht_dynamic", 5},
            {"hww_item_pasted", 0},
            {"hww_focus_lost", 1},
            {"hww_manually_close", 2},
        };
        // The offset skips properties inherited from QObject, so only IniHelper's own are counted.
        // Adding, removing or reordering one fails here.
        QCOMPARE(mo->propertyCount() - mo->propertyOffset(), int(properties.size()));
        for (int i = 0; i < properties.size(); ++i) {
            // Properties are matched by index, so declaration order is part of what the test
            // fixes.
            const QMetaProperty p = mo->property(mo->propertyOffset() + i);
            QCOMPARE(p.name(), properties[i].first);
            QVERIFY(p.isConstant());
            QVERIFY(!p.isWritable());
            // Read through the meta-object, the same route a QML binding takes.
            QCOMPARE(p.read(ini.get()), properties[i].second);
        }

        // One getter per key, named like the key, returning the key; QML may call every one
        // but that of "theme_style".
        const QStringList keys
            = kMainKeys + seededUserDefaults().keys() + QStringList {"img_saving_path"};
        // 22 main keys, 33 seeded keys and img_saving_path: 56 names, all of which must be
        // callable.
        QCOMPARE(keys.size(), 22 + 34);
        for (const QString& key : keys) {
            // theme_style has a C++ getter but none in the meta-object (index -1), so QML cannot
            // call it. The C++ call still returns the key.
            if (key == "theme_style") {
                QCOMPARE(mo->indexOfMethod("theme_style()"), -1);
                QCOMPARE(ini->theme_style(), key);
                continue;
            }
            QString result;
            // invokeMethod fails if no invokable method has this name or its return type is not
            // QString, so each getter must be both invokable and QString-valued.
            QVERIFY2(QMetaObject::invokeMethod(ini.get(), key.toLatin1().constData(),
                                               Q_RETURN_ARG(QString, result)),
                     qPrintable(key));
            QCOMPARE(result, key);
        }

        const QMetaMethod bl = mo->method(mo->indexOfMethod("getIniBl(QString)"));
        // getIniBl hands QML a number, not a bool, which is why every bool default above is
        // written as 0 or 1.
        QCOMPARE(bl.returnMetaType(), QMetaType::fromType<int>());
    }

    // A first start seeds every user.ini key with its default.
    void freshUserIni()
    {
        auto ini = start();
        // With no stores present, user.ini is created in the data folder.
        QCOMPARE(ini->userPath(), pathOf(DataUser));
        // The helper is destroyed before the file is opened, so the file read holds what the
        // helper left behind.
        ini.reset();

        QSettings user(pathOf(DataUser), QSettings::IniFormat);
        QMap<QString, QString> stored;
        // QSettings returns INI values as strings, which is why the map above holds strings.
        for (const QString& key : user.allKeys())
            stored.insert(key, user.value(key).toString());
        // Removing img_saving_path first leaves a map that must equal the seeded defaults exactly,
        // so any missing or extra key fails. Its default is the Downloads folder under the test
        // HOME.
        QCOMPARE(stored.take("img_saving_path"), m_env->home() + "/Downloads");
        QCOMPARE(stored, seededUserDefaults());
        // Ungrouped keys land in the INI file's General section.
        QVERIFY(readAll(pathOf(DataUser)).startsWith("[General]\n"));
    }

    void userIniSeeding_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QVariant>("asInt"); // invalid: not an integer key
        QTest::addColumn<bool>("warns");

        // The rows show three treatments. Some values are kept as written: the limits, shortcuts
        // and the image folder. Some are rewritten to the default in the file: heights of zero,
        // below zero or not a number. Some are left in the file but read as the default with a
        // warning: a limit that is not a number or is empty. Zero is a valid history limit but not
        // a valid height.
        QTest::newRow("history limit 0 stays 0")
            << QByteArray("list_item_max_count=0") << "list_item_max_count"
            << "0" << QVariant(0) << false;
        // "2a0" stays untouched on disk, yet getIniInt answers 250 and warns once.
        QTest::newRow("history limit not a number stays in the file, reads as its default")
            << QByteArray("list_item_max_count=2a0") << "list_item_max_count"
            << "2a0" << QVariant(250) << true;
        QTest::newRow("pin limit empty reads as its default")
            << QByteArray("list_item_max_count_pin=") << "list_item_max_count_pin"
            << "" << QVariant(99) << true;
        QTest::newRow("pin limit kept")
            << QByteArray("list_item_max_count_pin=5") << "list_item_max_count_pin"
            << "5" << QVariant(5) << false;
        // Repaired heights are rewritten in the file without any warning, unlike the unreadable
        // limits above.
        QTest::newRow("text height 0 repaired")
            << QByteArray("list_item_height_variant_text=0") << "list_item_height_variant_text"
            << "70" << QVariant(70) << false;
        QTest::newRow("text height negative repaired")
            << QByteArray("list_item_height_variant_text=-5") << "list_item_height_variant_text"
            << "70" << QVariant(70) << false;
        QTest::newRow("text height not a number repaired")
            << QByteArray("list_item_height_variant_text=tall") << "list_item_height_variant_text"
            << "70" << QVariant(70) << false;
        QTest::newRow("image height kept")
            << QByteArray("list_item_height_variant_image=80") << "list_item_height_variant_image"
            << "80" << QVariant(80) << false;
        QTest::newRow("colour height 0 repaired")
            << QByteArray("list_item_height_variant_color=0") << "list_item_height_variant_color"
            << "50" << QVariant(50) << false;
        // asInt is invalid here, so the shortcut is never read as an int and only the stored text
        // is checked.
        QTest::newRow("shortcut kept whatever it holds")
            << QByteArray("shortcut_pin_item=nonsense") << "shortcut_pin_item"
            << "nonsense" << QVariant() << false;
        QTest::newRow("image folder of the first start kept")
            << QByteArray("img_saving_path=/srv/pictures") << "img_saving_path"
            << "/srv/pictures" << QVariant() << false;
    }

    void userIniSeeding()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QVariant, asInt);
        QFETCH(bool, warns);

        // The file holds a single key, so start() must add the other 33.
        QVERIFY(writeFile(pathOf(DataUser), "[General]\n" + content + "\n"));
        auto ini = start();
        // Announced after start(), so a warning raised while loading would fail the test. The
        // warning must come on the first read.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("default used: \"" + key + "\""));
        // The second read must not warn again: the one announcement is already used up, and
        // failOnWarning would catch a repeat.
        if (asInt.isValid()) {
            QCOMPARE(ini->getIniInt(key), asInt.toInt());
            // Warned once per key, not at every read.
            QCOMPARE(ini->getIniInt(key), asInt.toInt());
        }
        ini.reset();

        QSettings user(pathOf(DataUser), QSettings::IniFormat);
        QCOMPARE(user.value(key).toString(), stored);
        // 33 seeded keys plus img_saving_path make the count. For "pin limit kept", for example,
        // the file ends with 34 keys, proving the hand-written key was not duplicated by the
        // seeding.
        QCOMPARE(user.allKeys().size(), seededUserDefaults().size() + 1);
    }

    void malformedValues_data()
    {
        QTest::addColumn<int>("store");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("warns");

        // The section Qt writes for the group "general".
        const QByteArray general("[%General]\n");
        // Main-store rows write the key under the "general" group, except dv_pos, which lives
        // under [stack]. A decimal comma is rejected, while a leading space before 12.5 is
        // accepted.
        QTest::newRow("config: size text") << int(DataConfig) << general + "ft_sz_pt=abc"
                                           << "ft_sz_pt"
                                           << "real" << QVariant(10.5) << true;
        QTest::newRow("config: size with a decimal comma")
            << int(DataConfig) << general + "ft_sz_pt=11,5"
            << "ft_sz_pt"
            << "real" << QVariant(10.5) << true;
        QTest::newRow("config: size well formed") << int(DataConfig) << general + "ft_sz_pt= 12.5"
                                                  << "ft_sz_pt"
                                                  << "real" << QVariant(12.5) << false;
        // A word in place of the position number falls back to the default 3 and warns.
        QTest::newRow("config: position word")
            << int(DataConfig) << QByteArray("[stack]\ndv_pos=left") << "dv_pos"
            << "int" << QVariant(3) << true;
        // "true", "false" and "0" are accepted as bools. Anything else keeps the default and
        // warns.
        QTest::newRow("config: bool typo keeps the default")
            << int(DataConfig) << general + "run_as_admin=ture"
            << "run_as_admin"
            << "bl" << QVariant(0) << true;
        QTest::newRow("config: bool false") << int(DataConfig) << general + "autoupdate=false"
                                            << "autoupdate"
                                            << "bl" << QVariant(0) << false;
        QTest::newRow("config: bool 0") << int(DataConfig) << general + "autoupdate=0"
                                        << "autoupdate"
                                        << "bl" << QVariant(0) << false;
        QTest::newRow("config: bool true") << int(DataConfig) << general + "run_as_admin=true"
                                           << "run_as_admin"
                                           << "bl" << QVariant(1) << false;
        // Bytes that are not INI text at all give the default language without any warning.
        QTest::newRow("config: not an ini file")
            << int(DataConfig) << QByteArray("\x00\xff\xfe[[[=\n\x01\x02=", 14) << "lang"
            << "str" << QVariant("en") << false;
        // The native store is read with the same checks as config.ini.
        QTest::newRow("native: size text") << int(NativeConf) << general + "ft_sz_pt=abc"
                                           << "ft_sz_pt"
                                           << "real" << QVariant(10.5) << true;
        QTest::newRow("native: read") << int(NativeConf) << general + "lang=zh_CN"
                                      << "lang"
                                      << "str" << QVariant("zh_CN") << false;
        // A main key placed in user.ini overrides the main store. Keys before any section header
        // are still read, as QSettings treats them as the General section.
        QTest::newRow("user: overrides the main store")
            << int(DataUser) << QByteArray("[General]\nlang=zh_CN") << "lang"
            << "str" << QVariant("zh_CN") << false;
        QTest::newRow("user: without a section header")
            << int(DataUser) << QByteArray("lang=ja") << "lang"
            << "str" << QVariant("ja") << false;
        QTest::newRow("user: size text")
            << int(DataUser) << QByteArray("[General]\nft_sz_pt=big") << "ft_sz_pt"
            << "real" << QVariant(10.5) << true;
        QTest::newRow("user: bool typo keeps the default")
            << int(DataUser) << QByteArray("[General]\nkey_enable_fn=sure") << "key_enable_fn"
            << "bl" << QVariant(0) << true;
        // QSettings parses an unquoted comma in an INI value as a list separator. The key sequence
        // must still come back as the text written.
        QTest::newRow("user: unquoted comma in a key sequence")
            << int(DataUser) << QByteArray("[General]\nshortcut_show_settings=Ctrl+,")
            << "shortcut_show_settings"
            << "str" << QVariant("Ctrl+,") << false;
    }

    void malformedValues()
    {
        QFETCH(int, store);
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, getter);
        QFETCH(QVariant, expected);
        QFETCH(bool, warns);

        // Only the store named by the row exists; every other value comes from the defaults.
        QVERIFY(writeFile(pathOf(Store(store)), content + "\n"));
        auto ini = start();
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("default used: \"" + key + "\""));
        // Read twice: a warning may come only once per key, as in userIniSeeding.
        QCOMPARE(typedValue(*ini, getter, key), expected);
        QCOMPARE(typedValue(*ini, getter, key), expected);
    }

    // A store that cannot be read (here a folder in place of the file) reads as empty.
    // A settings file that is a symbolic link is read but never written through: as root, a
    // link to a system file would get that file replaced.
    void symlinkedStoreIsNotWritten_data()
    {
        QTest::addColumn<int>("store");
        QTest::newRow("config.ini") << int(DataConfig);
        QTest::newRow("user.ini") << int(DataUser);
    }

    void symlinkedStoreIsNotWritten()
    {
        QFETCH(int, store);
        // The target lies outside the data folder. Its zero text height would normally be repaired
        // on disk, so an unchanged target proves nothing was written through the link.
        const QString target = m_env->root() + "/system.conf";
        const QByteArray content = "[General]\nlist_item_height_variant_text=0\n";
        QVERIFY(writeFile(target, content));
        // The data folder is created first, because QFile::link needs the link's parent folder to
        // exist.
        QVERIFY(QDir().mkpath(m_env->dataDir()));
        QVERIFY(QFile::link(target, pathOf(Store(store))));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("symbolic link; it is read, never"));
        // When config.ini is the link, both the first-run write of theme_style (see darkFlag) and
        // the setIni of lang are refused with "not stored". The setIni of list_item_max_count is
        // refused in both rows, being a user.ini key.
        if (store == DataConfig) {
            for (const char* key : {"theme_style", "lang"})
                QTest::ignoreMessage(QtWarningMsg,
                                     QRegularExpression(QString("not stored: \"%1\"$").arg(key)));
        }
        // A user.ini key, whether seeded or not, is never written through setIni.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("setIni.* \"list_item_max_count\"$"));
        auto ini = start();
        ini->setIni("lang", "ja");
        ini->setIni("list_item_max_count", 5);
        // Defaults and repairs still apply in memory.
        QCOMPARE(ini->getIniStr("shortcut_pin_item"), "P");
        // Seeded defaults and repairs still hold in memory even though the link is never written.
        QCOMPARE(ini->getIniInt("list_item_max_count"), 250);
        QCOMPARE(ini->getIniInt("list_item_height_variant_text"), 70);
        // A refused write does not reach memory either: with config.ini linked, lang stays at its
        // default.
        QCOMPARE(ini->getIniStr("lang"), store == DataConfig ? "en" : "ja");
        ini.reset();

        QCOMPARE(readAll(target), content);
        // The link itself must remain: replacing it with a regular file would also count as a
        // write.
        QVERIFY(QFileInfo(pathOf(Store(store))).isSymLink());
    }

    void unreadableStore_data()
    {
        QTest::addColumn<int>("store");
        QTest::newRow("config.ini") << int(DataConfig);
        QTest::newRow("user.ini") << int(DataUser);
    }

    void unreadableStore()
    {
        QFETCH(int, store);
        // A folder created at the file's path makes the store unreadable. One warning is expected,
        // and defaults, including the seeded user keys, still apply.
        QVERIFY(QDir().mkpath(pathOf(Store(store))));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings store unreadable"));
        auto ini = start();
        QCOMPARE(ini->getIniStr("lang"), "en");
        QCOMPARE(ini->getIniInt("list_item_max_count"), 250);
        QCOMPARE(ini->getIniStr("shortcut_show_settings"), "Ctrl+,");
    }

    // Keys held by user.ini are refused by setIni: warning, no signal, both stores unchanged.
    void refusedWrites_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("main key added by hand") << "lang" << QVariant("zh_CN");
        QTest::newRow("seeded shortcut") << "shortcut_pin_item" << QVariant("Ctrl+P");
        QTest::newRow("seeded limit") << "list_item_max_count" << QVariant(10);
    }

    void refusedWrites()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);

        // A first start that only seeds user.ini; the temporary helper is destroyed at once.
        start().reset(); // seeds user.ini
        {
            // Scoped so this QSettings writes lang into user.ini, making lang a key held by
            // user.ini, before readAll takes the snapshot.
            QSettings user(pathOf(DataUser), QSettings::IniFormat);
            user.setValue("lang", "ja");
        }
        const QByteArray userBefore = readAll(pathOf(DataUser));
        // The value is taken from a separate temporary helper, destroyed at the end of the
        // statement. The config.ini snapshot comes after it, so anything that helper wrote is
        // already included.
        const QVariant before = start()->getIni(key);
        const QByteArray configBefore = readAll(pathOf(DataConfig));

        auto ini = start();
        QSignalSpy changed(ini.get(), &IniHelper::settingChanged);
        // The pattern is anchored on the quoted key, so only the warning for this row's key is
        // absorbed.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("IniHelper::setIni\\(.*\\) \"" + key + "\"$"));
        ini->setIni(key, value);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(ini->getIni(key), before);
        ini.reset();
        QCOMPARE(readAll(pathOf(DataUser)), userBefore);
        QCOMPARE(readAll(pathOf(DataConfig)), configBefore);
    }

    void writes()
    {
        auto ini = start();
        QSignalSpy changed(ini.get(), &IniHelper::settingChanged);
        ini->setIni("dv_pos", 1);
        // Writing an unchanged value still emits settingChanged. Six emissions are expected: five
        // setIni calls and one setSearchHistoryRaw. Index 1 is the repeated dv_pos. The emission
        // of loadDefaults precedes the spy.
        ini->setIni("dv_pos", 1); // unchanged, still announced
        ini->setIni("key_show_pin", "Ctrl+Alt+P");
        ini->setIni("wnd_size", QSize(800, 600));
        ini->setIni("misspelt_key", 7);
        ini->setSearchHistoryRaw("[{\"text\":\"a\"}]");
        QCOMPARE(changed.count(), 6);
        QCOMPARE(changed.at(1).at(0).toString(), "dv_pos");
        QCOMPARE(changed.at(5).at(0).toString(), "search_history");
        QCOMPARE(ini->getIniInt("dv_pos"), 1);
        QCOMPARE(ini->getSearchHistoryRaw(), "[{\"text\":\"a\"}]");
        QCOMPARE(ini->path(), pathOf(DataConfig));
        ini.reset();

        QSettings main(pathOf(DataConfig), QSettings::IniFormat);
        // Known keys land in their groups: dv_pos and search_history in stack, key_show_pin in
        // keyboard, wnd_size in other.
        QCOMPARE(main.value("stack/dv_pos").toInt(), 1);
        QCOMPARE(main.value("keyboard/key_show_pin").toString(), "Ctrl+Alt+P");
        QCOMPARE(main.value("other/wnd_size").toSize(), QSize(800, 600));
        QCOMPARE(main.value("misspelt_key").toInt(), 7);
        QCOMPARE(main.value("stack/search_history").toString(), "[{\"text\":\"a\"}]");
        // A new start reads the size back as a QSize, not as text.
        QCOMPARE(start()->getIni("wnd_size").toSize(), QSize(800, 600));
    }

    // Every group survives a restart, "general" included (Qt writes it as [%General]).
    void writtenValuesSurviveARestart_data()
    {
        QTest::addColumn<int>("store");
        QTest::newRow("config.ini") << int(DataConfig);
        QTest::newRow("native store") << int(NativeConf);
    }

    void writtenValuesSurviveARestart()
    {
        QFETCH(int, store);
        // An existing store file with content is chosen as the main store (checked just below) for
        // both the INI file and the native one.
        QVERIFY(writeFile(pathOf(Store(store)), "[other]\nver_num=2.0.0\n"));
        {
            auto ini = start();
            QCOMPARE(ini->path(), pathOf(Store(store)));
            ini->setIni("lang", "zh_CN");
            ini->setIni("ft_sz_pt", 12.5);
            ini->setDark(true);
            ini->setIni("dv_pos", 2);
            ini->setIni("show_tag_names", true);
            ini->setIni("key_show_clip", "Ctrl+Alt+V");
            // Read back with toLongLong, so the value is written as a 64-bit integer.
            ini->setIni("update_last_checked", qint64(1893456000));
        }
        // Qt keeps a parsed copy of a settings file in the process until the file changes on
        // disk; a hand-added line makes the next start read it back as a new process would.
        const QByteArray written = readAll(pathOf(Store(store)));
        // The "general" group of lang and ft_sz_pt appears as [%General] in the file.
        QVERIFY(written.contains("[%General]"));
        QVERIFY(writeFile(pathOf(Store(store)), written + "\n[hand]\nedit=1\n"));
        auto ini = start();
        QCOMPARE(ini->getIniStr("lang"), "zh_CN");
        // ft_name is fixed at start from the stored language, so zh_CN saved in the previous run
        // selects the first family that fontFamiliesForLang gives for Chinese.
        QCOMPARE(ini->ft_name(), "Microsoft YaHei");
        QCOMPARE(ini->getIniReal("ft_sz_pt"), 12.5);
        QVERIFY(ini->isDark());
        QCOMPARE(ini->getIniInt("dv_pos"), 2);
        QCOMPARE(ini->getIniBl("show_tag_names"), 1);
        QCOMPARE(ini->getIniStr("key_show_clip"), "Ctrl+Alt+V");
        QCOMPARE(ini->getIni("update_last_checked").toLongLong(), qint64(1893456000));
    }

    void storeSelection_data()
    {
        QTest::addColumn<QList<int>>("present");
        QTest::addColumn<int>("main");
        QTest::addColumn<int>("user");

        // Order of choice for the main store: config.ini in the documents folder, then config.ini
        // in the data folder, then a native store with settings. With none present, a new
        // config.ini goes in the data folder. For user.ini, the documents folder wins over the
        // data folder.
        QTest::newRow("nothing: new config.ini in the data folder")
            << QList<int> {} << int(DataConfig) << int(DataUser);
        QTest::newRow("data config.ini")
            << QList<int> {DataConfig} << int(DataConfig) << int(DataUser);
        QTest::newRow("documents wins over data")
            << QList<int> {DataConfig, DocumentsConfig} << int(DocumentsConfig) << int(DataUser);
        QTest::newRow("native store with settings")
            << QList<int> {NativeConf} << int(NativeConf) << int(DataUser);
        QTest::newRow("config.ini wins over the native store")
            << QList<int> {NativeConf, DataConfig} << int(DataConfig) << int(DataUser);
        QTest::newRow("user.ini in documents")
            << QList<int> {DocumentsUser, DataUser} << int(DataConfig) << int(DocumentsUser);
    }

    void storeSelection()
    {
        QFETCH(QList<int>, present);
        QFETCH(int, main);
        QFETCH(int, user);

        for (int store : present) {
            // Each fixture stores its own enum number as dv_pos, so the value read tells which
            // file was used. User stores write it under General, main stores under stack.
            const QByteArray group
                = store == DocumentsUser || store == DataUser ? "General" : "stack";
            QVERIFY(writeFile(pathOf(Store(store)),
                              "[" + group + "]\ndv_pos=" + QByteArray::number(store) + "\n"));
        }
        auto ini = start();
        QCOMPARE(ini->path(), pathOf(Store(main)));
        QCOMPARE(ini->userPath(), pathOf(Store(user)));
        // For "user.ini in documents", present is {3, 4}, so user (3) is present and 3 is
        // expected. For "documents wins over data", user 4 is absent and main 0 is present, giving
        // 0. With nothing present, the default 3 remains.
        const int expected = present.contains(user) ? user : present.contains(main) ? main : 3;
        QCOMPARE(ini->getIniInt("dv_pos"), expected);
    }

    // A native store that exists but holds nothing does not count.
    void emptyNativeStoreIsNotChosen()
    {
        // Only the section header with no keys, so this native store does not count as holding
        // settings.
        QVERIFY(writeFile(pathOf(NativeConf), "[%General]\n\n"));
        auto ini = start();
        QCOMPARE(ini->path(), pathOf(DataConfig));
    }

    void portableMode_data()
    {
        QTest::addColumn<bool>("besideExecutable");
        QTest::newRow("config.ini beside the executable") << true;
        QTest::newRow("config.ini in the program's data folder") << false;
    }

    void portableMode()
    {
        QFETCH(bool, besideExecutable);
        // The marker file in the program folder makes isPortable() true once the program folder
        // points there.
        QVERIFY(writeFile(program() + "/portable.cfg", ""));
        // Every store outside the program folder holds values. The default lang, and a dv_pos of 2
        // or 3, prove none of them is read.
        for (Store store : {DocumentsConfig, DataConfig, NativeConf, DocumentsUser})
            QVERIFY(writeFile(pathOf(store), "[stack]\ndv_pos=1\n[General]\nlang=ja\n"));
        if (besideExecutable)
            QVERIFY(writeFile(program() + "/config.ini", "[stack]\ndv_pos=2\n"));
        appfolders_testing::setProgramFolder(program());
        QVERIFY(isPortable());

        auto ini = start();
        // The main store is config.ini beside the executable if one exists, otherwise
        // data/config.ini under the program folder. user.ini is always in data/ there.
        QCOMPARE(ini->path(),
                 besideExecutable ? program() + "/config.ini" : program() + "/data/config.ini");
        QCOMPARE(ini->userPath(), program() + "/data/user.ini");
        // Without the file beside the executable, data/config.ini is new, so dv_pos keeps its
        // default 3.
        QCOMPARE(ini->getIniInt("dv_pos"), besideExecutable ? 2 : 3);
        QCOMPARE(ini->getIniStr("lang"), "en");
        ini.reset();
        QVERIFY(QFileInfo::exists(program() + "/data/user.ini"));
    }

    // The settings hold the search history: the file is readable by the user alone, whether it
    // is new or was left readable by an older install, wherever it lies.
    void settingsFilesArePrivate_data()
    {
        QTest::addColumn<int>("present"); // -1 for a first start
        QTest::addColumn<bool>("portable");
        QTest::newRow("first start") << -1 << false;
        QTest::newRow("config.ini of an older install") << int(DataConfig) << false;
        QTest::newRow("config.ini in the documents") << int(DocumentsConfig) << false;
        QTest::newRow("native store") << int(NativeConf) << false;
        QTest::newRow("portable, beside the executable") << int(ProgramConfig) << true;
        QTest::newRow("portable, first start") << -1 << true;
    }

    void settingsFilesArePrivate()
    {
        QFETCH(int, present);
        QFETCH(bool, portable);
        if (portable) {
            QVERIFY(writeFile(program() + "/portable.cfg", ""));
            appfolders_testing::setProgramFolder(program());
        }
        QDir().mkpath(dataDir());
        if (present >= 0) {
            const QString path = pathOf(Store(present));
            QVERIFY(writeFile(path, "[stack]\ndv_pos=1\n"));
            // The fixture is made readable by group and others, as an earlier install might have
            // left it.
            QVERIFY(QFile::setPermissions(
                path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        // With umask 022, a newly created file would be readable by group and others by default.
        // Owner-only access must therefore be set by the helper itself. The old mask is restored
        // afterwards.
        const mode_t old = ::umask(022);
        auto ini = start();
        // A search history is written so the main store has content to check at the end.
        ini->setIni("search_history", QStringList {"private words"});
        const QString main = ini->path();
        const QString user = ini->userPath();
        ini.reset();
        ::umask(old);
        // An existing store stays the chosen main store even when its permissions are tightened.
        if (present >= 0)
            QCOMPARE(main, pathOf(Store(present)));
        for (const QString& path : {main, user}) {
            QVERIFY2(readAll(path).size() > 0, qPrintable(path));
            const QFile::Permissions others
                = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
            // Neither store may keep any group or other read or write bit, whether new or already
            // present.
            QVERIFY2((QFileInfo(path).permissions() & others) == 0, qPrintable(path));
        }
        QVERIFY(readAll(main).contains("private words"));
    }

    void reset_data()
    {
        QTest::addColumn<int>("store");
        QTest::newRow("config.ini") << int(DataConfig);
        QTest::newRow("native store") << int(NativeConf);
    }

    void reset()
    {
        QFETCH(int, store);
        // The store holds an ungrouped key and the general, stack and other groups. After reset
        // only ver_num may remain.
        QVERIFY(writeFile(pathOf(Store(store)),
                          "misspelt=1\n[%General]\nlang=zh_CN\n"
                          "[stack]\ndv_pos=1\n[other]\nver_num=1.0.0\n"));
        // user.ini carries a user value that reset must leave alone.
        QVERIFY(writeFile(pathOf(DataUser), "[General]\nlist_item_max_count=7\n"));
        auto ini = start();
        QCOMPARE(ini->path(), pathOf(Store(store)));
        QSignalSpy changed(ini.get(), &IniHelper::settingChanged);
        QSignalSpy quit(QmlHelper::Instance(), &QmlHelper::sigQuitApp);

        // reset emits settingChanged once (for ver_num), asks the application to quit through
        // QmlHelper's quit signal, and sets the "restart" property to true.
        ini->reset();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), "ver_num");
        QCOMPARE(quit.count(), 1);
        QCOMPARE(qApp->property("restart"), QVariant(true));
        // In memory, ver_num becomes the running version and other keys fall back to their
        // defaults.
        QCOMPARE(ini->getIniStr("ver_num"), kVersion);
        QCOMPARE(ini->getIniStr("lang"), "en");
        QCOMPARE(ini->getIniInt("dv_pos"), 3);
        // Written at once, not only when the program ends.
        const QByteArray onDisk = readAll(pathOf(Store(store)));
        QVERIFY(onDisk.contains("ver_num=" + kVersion.toLatin1()));
        QVERIFY(!onDisk.contains("zh_CN"));

        // The shut-down that follows must not write into the cleared store.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("reset.*\"wnd_size\"$"));
        // After reset, setIni and setDark are refused with a warning naming reset, and neither
        // emits a signal. The count stays at the single emission of reset.
        ini->setIni("wnd_size", QSize(640, 480));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("reset.*\"theme_style\"$"));
        ini->setDark(true);
        QCOMPARE(changed.count(), 1);
        ini.reset();

        QSettings main(pathOf(Store(store)), QSettings::IniFormat);
        // Only ver_num under other survives in the main store.
        QCOMPARE(main.allKeys(), QStringList {"other/ver_num"});
        QCOMPARE(main.value("other/ver_num").toString(), kVersion);
        QSettings user(pathOf(DataUser), QSettings::IniFormat);
        QCOMPARE(user.value("list_item_max_count").toInt(), 7);
        // user.ini is untouched: the value 7 remains, and the key count is still the 33 seeded
        // keys plus img_saving_path.
        QCOMPARE(user.allKeys().size(), seededUserDefaults().size() + 1);
    }

    void fontFamilies_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("systemLocale");
        QTest::addColumn<QStringList>("expected");

        // Languages match by prefix and without regard to case ("EN_us" matches en), while a bare
        // "zh" matches no entry. A system locale adds its family after the language's own family.
        // The last entry is the common fallback. In the last row, ar_EG contributes no extra
        // family.
        QTest::newRow("zh matches no prefix") << "zh"
                                              << "de_DE" << QStringList {"Segoe UI"};
        QTest::newRow("zh with a Chinese system")
            << "zh"
            << "zh_CN" << QStringList {"Microsoft YaHei", "Segoe UI"};
        QTest::newRow("zh_TW") << "zh_TW"
                               << "de_DE" << QStringList {"Microsoft JhengHei", "Segoe UI"};
        QTest::newRow("EN_us matches en") << "EN_us"
                                          << "C" << QStringList {"Segoe UI"};
        QTest::newRow("same-language system locale")
            << "ja"
            << "ja_JP" << QStringList {"Meiryo", "Segoe UI"};
        QTest::newRow("two languages")
            << "ko"
            << "zh_TW" << QStringList {"Malgun Gothic", "Microsoft JhengHei", "Segoe UI"};
        QTest::newRow("hindi on an arabic system")
            << "hi"
            << "ar_EG" << QStringList {"Nirmala UI", "Segoe UI"};
    }

    void fontFamilies()
    {
        QFETCH(QString, lang);
        QFETCH(QString, systemLocale);
        QFETCH(QStringList, expected);
        // A static function, so no helper instance or store is involved.
        QCOMPARE(IniHelper::fontFamiliesForLang(lang, systemLocale), expected);
    }

    void fonts()
    {
        // The language and size are stored in the main store before start, so ft_name and getFont
        // see them at once.
        QVERIFY(writeFile(pathOf(DataConfig), "[%General]\nlang=zh_TW\nft_sz_pt=9.5\n"));
        auto ini = start();
        QCOMPARE(ini->ft_name(), "Microsoft JhengHei");
        QFont font = ini->getFont();
        // Called with the language alone, matching what getFont uses for the stored language.
        QCOMPARE(font.families(), IniHelper::fontFamiliesForLang("zh_TW"));
        QCOMPARE(font.pointSizeF(), 9.5);
        QCOMPARE(font.weight(), QFont::Weight(400));
        const QFont icon = ini->getFontIcon();
        QCOMPARE(icon.families(), QStringList {"icomoon"});
        // The icon font is two points above the text size: 9.5 gives 11.5 here, and the fallback
        // 10.5 gives 12.5 below.
        QCOMPARE(icon.pointSizeF(), 11.5);
        QCOMPARE(icon.weight(), QFont::Weight(400));

        // A language change shows in the font at once, in ft_name only after a restart.
        ini->setIni("lang", "ja");
        QCOMPARE(ini->getFont().families().first(), "Meiryo");
        QCOMPARE(ini->ft_name(), "Microsoft JhengHei");

        ini->setIni("ft_sz_pt", -3);
        // Announced once before getFont. The following getFontIcon call would fail the test if it
        // warned a second time.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("font size not positive"));
        QCOMPARE(ini->getFont().pointSizeF(), 10.5);
        QCOMPARE(ini->getFontIcon().pointSizeF(), 12.5);
    }

    void darkFlag()
    {
        // First run: the system's choice (light) is stored.
        {
            // Built directly rather than through start(), so the spy is attached before
            // loadDefaults emits.
            IniHelper ini;
            QSignalSpy changed(&ini, &IniHelper::settingChanged);
            ini.loadDefaults();
            // On a first run, loadDefaults stores the system's choice of theme and announces it
            // once.
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.at(0).at(0).toString(), "theme_style");
            QVERIFY(!ini.isDark());
        }
        // Read as "General/theme_style" because QSettings maps the [%General] section to the group
        // "General". The value comes back as the string "false".
        QCOMPARE(QSettings(pathOf(DataConfig), QSettings::IniFormat).value("General/theme_style"),
                 QVariant("false"));

        // Later runs read the stored choice and write nothing.
        QVERIFY(writeFile(pathOf(DataConfig),
                          "[%General]\ntheme_style=true\n[other]\nver_num=2.0.0\n"));
        IniHelper ini;
        QSignalSpy changed(&ini, &IniHelper::settingChanged);
        ini.loadDefaults();
        // With theme_style already stored, loading emits nothing.
        QCOMPARE(changed.count(), 0);
        QVERIFY(ini.isDark());

        ini.setDark(false);
        QVERIFY(!ini.isDark());
        // getIniBl reports the flag as the int 0.
        QCOMPARE(ini.getIniBl("theme_style"), 0);
        ini.setDark(false);
        // setDark announces every call, even one that does not change the value: two calls, two
        // emissions.
        QCOMPARE(changed.count(), 2);
    }

    void startWithSession()
    {
        auto ini = start();
        // The autostart entry lives in the autostart folder under the redirected config home,
        // named after the application.
        const QString entry = m_env->configHome() + "/autostart/Nestrel.desktop";
        QVERIFY(!ini->isAutoStartup());
        ini->startupSetup(true);
        QVERIFY(ini->isAutoStartup());
        QVERIFY(QFileInfo::exists(entry));
        ini->startupSetup(false);
        QVERIFY(!ini->isAutoStartup());
        QVERIFY(!QFileInfo::exists(entry));
    }

    // Installed and portable copies share the autostart file: OK with the box as it was touches
    // nothing, and a copy never removes the entry of another copy.
    void startWithSessionTouchesOnlyChangesOfThisCopy()
    {
        auto ini = start();
        const QString entry = m_env->configHome() + "/autostart/Nestrel.desktop";
        QVERIFY(QDir().mkpath(QFileInfo(entry).absolutePath()));
        // An entry in place but written by another copy of the program.
        const QByteArray other = "[Desktop Entry]\nType=Application\nName=Nestrel\n"
                                 "Exec=/opt/Nestrel/Nestrel\nX-Mark=other copy\n";
        QVERIFY(writeFile(entry, other));
        // The presence of another copy's entry does not count as this copy starting with the
        // session.
        QVERIFY(!ini->isAutoStartup());
        // Turning autostart off while it is already off must leave the other copy's entry byte for
        // byte.
        ini->startupSetup(false);
        QCOMPARE(readAll(entry), other);

        // Turning it on replaces the entry with this copy's own, which isAutoStartup then
        // recognises.
        ini->startupSetup(true);
        QVERIFY(ini->isAutoStartup());
        // Unchanged: this copy's own entry is not written again.
        QVERIFY(writeFile(entry, readAll(entry) + "X-Mark=kept\n"));
        ini->startupSetup(true);
        QVERIFY(readAll(entry).endsWith("X-Mark=kept\n"));
        ini->startupSetup(false);
        QVERIFY(!QFileInfo::exists(entry));
    }
};

// QTEST_MAIN supplies main() and the application object. The .moc include is needed because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestIniHelper)
#include "tst_inihelper.moc"
