/*
 * Reads and writes the settings from two stores: user.ini, holding shortcuts and per-user list
 * settings seeded with defaults, and a main store that is the first config.ini found (beside a
 * portable copy, in Documents, in the data folder) or else the native settings when they hold any
 * key. The constructor opens both and checks them; loadDefaults then fills the per-group default
 * maps and seeds user.ini. getIni looks a key up in repaired values, user.ini, user defaults and
 * finally the main store under its group. Typed getters parse loosely and fall back to defaults
 * with one warning per key; setIni writes main-store keys only and emits settingChanged.
 */
#include "inihelper.h"

#include "qmlhelper.h"

#include "appfolders.h"
#include "common/logger.h"
#include "common/platform/userdirs.h"
#include "desktopservices.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLocale>
#include <QPoint>
#include <QSettings>
#include <QSize>
#include <QStandardPaths>

#include <cmath>
#include <optional>

namespace {
const QString kConfigIni = QStringLiteral("config.ini");
const QString kUserIni = QStringLiteral("user.ini");
const QString kSegoeUi = QStringLiteral("Segoe UI");

// A portable copy always keeps user.ini in its data folder; an installed copy prefers one already
// in Documents and otherwise uses the data folder, even when no file exists there yet.
QString chooseUserIni()
{
    if (isPortable())
        return dataDir() + kUserIni;
    const QString inDocuments = documentsDir() + kUserIni;
    return QFileInfo::exists(inDocuments) ? inDocuments : dataDir() + kUserIni;
}

QSettings* openNativeStore(QObject* parent)
{
    auto* s = new QSettings(QSettings::NativeFormat, QSettings::UserScope,
                            QCoreApplication::organizationName(),
                            QCoreApplication::applicationName(), parent);
    // Only this program's own file counts, not organisation-wide or system fallbacks.
    s->setFallbacksEnabled(false);
    return s;
}

QSettings* openMainStore(QObject* parent)
{
    // A portable copy reads config.ini beside its base folder when it exists, else from the data
    // folder; Documents and native settings are never consulted.
    if (isPortable()) {
        const QString beside = portableBaseDir() + QLatin1Char('/') + kConfigIni;
        return new QSettings(QFileInfo::exists(beside) ? beside : dataDir() + kConfigIni,
                             QSettings::IniFormat, parent);
    }
    // The first existing file wins: Documents, then the data folder; then native settings with at
    // least one key; with none of them, a new config.ini in the data folder.
    for (const QString& path : {documentsDir() + kConfigIni, dataDir() + kConfigIni}) {
        if (QFileInfo::exists(path))
            return new QSettings(path, QSettings::IniFormat, parent);
    }
    QSettings* native = openNativeStore(parent);
    if (!native->allKeys().isEmpty())
        return native;
    // An empty native store is deleted here rather than left as a child of parent beside the INI
    // store.
    delete native;
    return new QSettings(dataDir() + kConfigIni, QSettings::IniFormat, parent);
}

void warnIfUnreadable(const QSettings* s)
{
    if (s->status() != QSettings::NoError)
        qWarning() << NESTREL_LOC << "settings store unreadable, defaults apply:" << s->fileName()
                   << s->status();
}

// A settings file that is a symbolic link is read but never written: Qt would replace the
// link's target (run as root, a link to a system file would get that file replaced).
bool refusesWrites(const QSettings* s)
{
    if (!QFileInfo(s->fileName()).isSymLink())
        return false;
    qWarning() << NESTREL_LOC
               << "settings file is a symbolic link; it is read, never written:" << s->fileName();
    return true;
}

// The settings hold the search history: only the user may read them. A file missing in the data
// folder is made at once with mode 0600, which QSettings keeps when it replaces the file.
void keepPrivate(const QSettings* s)
{
    const QString path = s->fileName();
    QString why;
    // Symbolic links are left alone; the second argument tells whether the file lies in the data
    // folder, and a failure is only logged.
    if (!QFileInfo(path).isSymLink()
        && !platform::makePrivateFile(path, path.startsWith(dataDir()), &why))
        qDebug() << "[app]"
                 << "settings file not private:" << path << why;
}

bool isText(const QVariant& v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
}

std::optional<int> readInt(const QVariant& v)
{
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    // Text is trimmed before parsing, so " 42 " reads as 42; other types use QVariant's
    // conversion, and an invalid variant gives no value so the caller falls back to the default.
    const int n = isText(v) ? v.toString().trimmed().toInt(&ok) : v.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

std::optional<double> readReal(const QVariant& v)
{
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const double d = isText(v) ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    // Infinity and NaN count as unreadable, so "inf" falls back to the default like any other bad
    // number.
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

std::optional<bool> readBool(const QVariant& v)
{
    // Numeric types convert directly, so 2 or 0.5 read as true; text accepts true/yes/on and
    // false/no/off in any case, then any integer, so "0" is false and "abc" gives no value.
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return v.toBool();
    default:
        break;
    }
    if (!isText(v))
        return std::nullopt;
    const QString s = v.toString().trimmed().toLower();
    if (s == u"true" || s == u"yes" || s == u"on")
        return true;
    if (s == u"false" || s == u"no" || s == u"off")
        return false;
    bool ok = false;
    const qlonglong n = s.toLongLong(&ok);
    return ok ? std::optional<bool>(n != 0) : std::nullopt;
}
} // namespace

IniHelper::IniHelper(QObject* parent)
    : QObject(parent)
{
    // Readability and symbolic links are checked before anything is written: m_userWritable and
    // m_mainWritable gate every later setValue, including the seeding in loadDefaults.
    m_user = new QSettings(chooseUserIni(), QSettings::IniFormat, this);
    m_main = openMainStore(this);
    warnIfUnreadable(m_user);
    warnIfUnreadable(m_main);
    m_userWritable = !refusesWrites(m_user);
    m_mainWritable = !refusesWrites(m_main);
    keepPrivate(m_user);
    keepPrivate(m_main);
}

void IniHelper::loadDefaults()
{
    m_i18n_en = QStringLiteral("en");
    m_i18n_cn_zh = QStringLiteral("zh_CN");

    // These maps also decide each key's section through groupOf; a key in none of them is stored
    // at the top level of the main store.
    m_general = {
        {lang(), m_i18n_en},     {ft_sz_pt(), 10.5},   {theme_style(), false},
        {run_as_admin(), false}, {autoupdate(), true}, {show_tray(), true},
    };

    // The family follows the language just read, so m_general must be filled first; the list is
    // never empty because fontFamiliesForLang always appends a fallback family.
    m_ft_name = fontFamiliesForLang(getIniStr(lang())).constFirst();

    m_hww_item_pasted = 0;
    m_hww_focus_lost = 1;
    m_hww_manually_close = 2;
    m_dp_l = 1;
    m_dp_r = 2;
    m_dp_b = 3;
    m_liht_plain = 0;
    m_liht_small = 1;
    m_liht_default = 2;
    m_liht_medium = 3;
    m_liht_large = 4;
    m_liht_dynamic = 5;
    m_stack = {
        {hide_wnd_when(), m_hww_item_pasted},
        {dv_pos(), m_dp_b},
        {dv_visible(), true},
        {list_item_height_type(), m_liht_small},
        {search_history(), QStringLiteral("[]")},
    };

    m_pin = {
        {show_tag_names(), false},
        {tags_data(),
         QStringLiteral("[{\"tag\":\"\U0001F4CC Favor\",\"clr\":\"#D32F2F\",\"alive\":true}]")},
    };
    m_other = {
        {wnd_size(), QSize(0, 0)}, {wnd_pos(), QPoint(0, 0)},  {stay_on_top(), false},
        {ver_num(), QVariant()},   {update_last_checked(), 0},
    };
    m_keyboard = {
        {key_show_clip(), QStringLiteral("Ctrl+Shift+C")},
        {key_show_pin(), QString()},
        {key_pause_monitor(), QString()},
        {key_enable_fn(), false},
    };

    // An empty ver_num marks a main store never stamped with a version, so the theme starts from
    // the system's dark-mode choice; m_dark is then taken from what the store reads.
    if (getIniStr(ver_num()).isEmpty())
        setDark(isSystemDarkTheme());
    m_dark = getIniBl(theme_style()) != 0;

    seedUserIni();
}

void IniHelper::seedUserIni()
{
    // Each entry is written only when user.ini lacks the key, so a binding the user set stays;
    // every entry also lands in m_userDefaults, which getIni serves when the file cannot be
    // written.
    const std::pair<QString, const char*> shortcuts[] = {
        {shortcut_pin_item(), "P"},
        {shortcut_direct_paste_enter(), "Enter"},
        {shortcut_direct_paste_return(), "Return"},
        {shortcut_switch_preview_visible(), "V"},
        {shortcut_switch_preview_pos(), "T"},
        {shortcut_search(), "Ctrl+F"},
        {shortcut_switch_input_focus(), "Tab"},
        {shortcut_action_1(), "1"},
        {shortcut_action_2(), "2"},
        {shortcut_action_3(), "3"},
        {shortcut_action_4(), "4"},
        {shortcut_switch_to_pin(), "Right"},
        {shortcut_switch_to_main(), "Left"},
        {shortcut_locate_item(), "L"},
        {shortcut_activate_item(), "Space"},
        {shortcut_del_item(), "Ctrl+D"},
        {shortcut_del_item2(), "Del"},
        {shortcut_del_item_all(), "Ctrl+Shift+D"},
        {shortcut_move_to_next_item(), "S"},
        {shortcut_move_to_prev_item(), "W"},
        {shortcut_move_to_left_list(), "A"},
        {shortcut_move_to_right_list(), "D"},
        {shortcut_switch_item_height(), "H"},
        {shortcut_ocellus(), "Ctrl+S"},
        {shortcut_show_settings(), "Ctrl+,"},
        {shortcut_close_wnd(), "Ctrl+W"},
        {shortcut_stayontop_wnd(), "Ctrl+`"},
    };
    for (const auto& [key, sequence] : shortcuts)
        setUserDefault(key, QString::fromLatin1(sequence));

    setUserDefault(img_saving_path(),
                   QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    setUserDefault(list_item_max_count(), 250);
    setUserDefault(list_item_max_count_pin(), 99);

    // These are repaired, not only seeded: a present value that is zero, negative or not an
    // integer is replaced, e.g. list_item_height_variant_text=-5 becomes 70.
    setUserDefaultIfNotPositive(list_item_height_variant_image(), 150);
    setUserDefaultIfNotPositive(list_item_height_variant_text(), 70);
    setUserDefaultIfNotPositive(list_item_height_variant_color(), 50);

    setUserDefault(preview_by_hover(), true);
}

void IniHelper::setUserDefault(const QString& key, const QVariant& value)
{
    m_userDefaults.insert(key, value);
    // The default is recorded even when user.ini is read-only, so getIni still returns it for a
    // missing key.
    if (m_userWritable && !m_user->contains(key))
        m_user->setValue(key, value);
}

void IniHelper::setUserDefaultIfNotPositive(const QString& key, const QVariant& value)
{
    m_userDefaults.insert(key, value);
    // A missing key, or a value that does not parse (read as 0), counts as not positive and takes
    // the default.
    if (!m_user->contains(key) || readInt(m_user->value(key)).value_or(0) <= 0) {
        if (m_userWritable)
            m_user->setValue(key, value);
        else
            m_userRepaired.insert(key, value); // the file stays as it is
    }
}

QString IniHelper::userPath() const
{
    return m_user->fileName();
}

QString IniHelper::path() const
{
    return m_main->fileName();
}

void IniHelper::reset()
{
    // The main store is cleared and frozen once; ver_num is written before m_mainStoreFrozen is
    // set because setIni refuses writes afterwards, and with it stamped the next loadDefaults does
    // not take the theme from the system again.
    if (!m_mainStoreFrozen && m_mainWritable) {
        m_main->clear();
        setIni(ver_num(), QCoreApplication::applicationVersion());
        m_main->sync();
        m_mainStoreFrozen = true;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty("restart", true);
    Q_EMIT QmlHelper::Instance()->sigQuitApp();
}

IniHelper::Group IniHelper::groupOf(const QString& key) const
{
    // Qt's INI writer turns a group "general" into the section [%General], which reads back as
    // "General" where keys are case-sensitive; so the general group is addressed as "General".
    const Group groups[] = {
        {QStringLiteral("stack"), &m_stack},       {QStringLiteral("pin"), &m_pin},
        {QStringLiteral("keyboard"), &m_keyboard}, {QStringLiteral("General"), &m_general},
        {QStringLiteral("other"), &m_other},
    };
    // Groups are tried in the order listed and the first whose defaults hold the key wins; no
    // match gives an empty name and null defaults, which storeKey and getIni treat as a top-level
    // key.
    for (const Group& g : groups) {
        if (g.defaults->contains(key))
            return g;
    }
    return {QString(), nullptr};
}

QVariant IniHelper::defaultOf(const QString& key) const
{
    // User defaults are consulted first, so a key seeded into user.ini takes its default from
    // there rather than from a group.
    const auto user = m_userDefaults.constFind(key);
    if (user != m_userDefaults.constEnd())
        return *user;
    const Group g = groupOf(key);
    return g.defaults ? g.defaults->value(key) : QVariant();
}

QString IniHelper::storeKey(const QString& key) const
{
    const Group g = groupOf(key);
    return g.name.isEmpty() ? key : g.name + QLatin1Char('/') + key;
}

// True only the first time for a key and only for a valid value, so each bad key is warned about
// once across all the typed getters.
bool IniHelper::firstMalformed(const QString& key, const QVariant& value) const
{
    if (!value.isValid() || m_warnedKeys.contains(key))
        return false;
    m_warnedKeys.insert(key);
    return true;
}

QVariant IniHelper::getIni(const QString& key) const
{
    // A repaired value exists only when user.ini could not be written, and it hides whatever the
    // file holds; a main-store key reads <group>/<key>, e.g. a key of m_pin as pin/<key>, with the
    // group default when absent.
    if (const auto repaired = m_userRepaired.constFind(key); repaired != m_userRepaired.constEnd())
        return *repaired;
    if (m_user->contains(key))
        return m_user->value(key);
    // A user.ini key that could not be seeded reads as its default all the same.
    if (const auto user = m_userDefaults.constFind(key); user != m_userDefaults.constEnd())
        return *user;
    const Group g = groupOf(key);
    if (g.defaults)
        return m_main->value(g.name + QLatin1Char('/') + key, g.defaults->value(key));
    return m_main->value(key);
}

QString IniHelper::getIniStr(const QString& key) const
{
    const QVariant v = getIni(key);
    // The INI reader splits an unquoted value at its commas ("Ctrl+," typed by hand).
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

int IniHelper::getIniInt(const QString& key) const
{
    const QVariant v = getIni(key);
    if (const auto n = readInt(v))
        return *n;
    if (firstMalformed(key, v))
        qWarning() << NESTREL_LOC << "not an integer, default used:" << key << v;
    // The default is parsed the same way; a key with no default, or a default that is no integer,
    // gives 0.
    return readInt(defaultOf(key)).value_or(0);
}

int IniHelper::getIniCount(const QString& key) const
{
    // e.g. list_item_max_count=-1 parses as -1 and yields 250, the seeded default; qMax keeps the
    // result at zero or above even if a default is negative.
    const int n = getIniInt(key);
    if (n >= 0)
        return n;
    // Someone meaning "unlimited" must not lose the whole list.
    if (firstMalformed(key, n))
        qWarning() << NESTREL_LOC << "negative, default used:" << key << n;
    return qMax(0, readInt(defaultOf(key)).value_or(0));
}

double IniHelper::getIniReal(const QString& key) const
{
    const QVariant v = getIni(key);
    if (const auto d = readReal(v))
        return *d;
    if (firstMalformed(key, v))
        qWarning() << NESTREL_LOC << "not a number, default used:" << key << v;
    return readReal(defaultOf(key)).value_or(0.0);
}

int IniHelper::getIniBl(const QString& key) const
{
    const QVariant v = getIni(key);
    if (const auto b = readBool(v))
        return *b ? 1 : 0;
    if (firstMalformed(key, v))
        qWarning() << NESTREL_LOC << "not a boolean, default used:" << key << v;
    // The result is 0 or 1, not bool; an unreadable value takes the default's truth, or 0.
    return readBool(defaultOf(key)).value_or(false) ? 1 : 0;
}

void IniHelper::setIni(const QString& key, const QVariant& val)
{
    // Any key present in user.ini or seeded as a user default is refused with a warning, so such
    // keys are never written to the main store.
    if (m_user->contains(key) || m_userDefaults.contains(key)) {
        qWarning() << NESTREL_LOC << key;
        return;
    }
    if (!m_mainWritable) {
        qWarning() << NESTREL_LOC << "settings file is a symbolic link, not stored:" << key;
        return;
    }
    if (m_mainStoreFrozen) {
        qWarning() << NESTREL_LOC << "settings were reset, not stored until restart:" << key;
        return;
    }
    // settingChanged is emitted only when the value reached setValue; every refusal above returns
    // without it.
    m_main->setValue(storeKey(key), val);
    Q_EMIT settingChanged(key);
}

void IniHelper::startupSetup(bool checked)
{
    // OK stores every setting: an unchanged one leaves the entry (and another copy's) alone.
    if (checked == isAutoStart())
        return;
    setAutoStart(checked);
}

bool IniHelper::isAutoStartup() const
{
    return isAutoStart();
}

QStringList IniHelper::fontFamiliesForLang(const QString& lang)
{
    return fontFamiliesForLang(lang, QLocale::system().name());
}

// The language and the system locale each add at most one family, matched by prefix ignoring case,
// before the fallback is appended and duplicates dropped: lang zh_CN with locale ja_JP gives three
// families (zh_CN's, ja's, fallback), while en with en_US collapses to one.
QStringList IniHelper::fontFamiliesForLang(const QString& lang, const QString& systemLocale)
{
    // Ascending by language-code prefix; the first prefix of a code gives its family.
    static const std::pair<const char*, const char*> table[] = {
        {"ar", "Segoe UI"},
        {"en", "Segoe UI"},
        {"hi", "Nirmala UI"},
        {"ja", "Meiryo"},
        {"ko", "Malgun Gothic"},
        {"zh_CN", "Microsoft YaHei"},
        {"zh_TW", "Microsoft JhengHei"},
    };
    QStringList families;
    for (const QString& code : {lang, systemLocale}) {
        for (const auto& [prefix, family] : table) {
            if (code.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) {
                families << QString::fromLatin1(family);
                break;
            }
        }
    }
    families << kSegoeUi;
    families.removeDuplicates();
    return families;
}

double IniHelper::fontPointSize() const
{
    // A zero or negative size takes the group default, 10.5; its warning shares the once-per-key
    // limit with getIniReal's.
    const double size = getIniReal(ft_sz_pt());
    if (size > 0)
        return size;
    if (firstMalformed(ft_sz_pt(), size))
        qWarning() << NESTREL_LOC << "font size not positive, default used:" << size;
    return defaultOf(ft_sz_pt()).toDouble();
}

QFont IniHelper::getFont() const
{
    QFont font;
    font.setFamilies(fontFamiliesForLang(getIniStr(lang())));
    font.setPointSizeF(fontPointSize());
    font.setWeight(QFont::Normal);
    return font;
}

QFont IniHelper::getFontIcon() const
{
    QFont font;
    font.setFamilies({QStringLiteral("icomoon")});
    // The icon size tracks the text size plus 2 points, e.g. 12.5 for the default 10.5.
    font.setPointSizeF(fontPointSize() + 2);
    font.setWeight(QFont::Normal);
    return font;
}

void IniHelper::setDark(bool d)
{
    // m_dark changes even when setIni refuses the write (read-only or reset store), so the theme
    // then holds for this session only.
    m_dark = d;
    setIni(theme_style(), d);
}

QString IniHelper::getSearchHistoryRaw() const
{
    // The history is a JSON array kept as text in the stack group, "[]" when unset; the setter
    // stores it through setIni like any main-store key.
    return getIniStr(search_history());
}

void IniHelper::setSearchHistoryRaw(const QString& json)
{
    setIni(search_history(), json);
}
