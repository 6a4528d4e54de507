#pragma once

#include <QFont>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSettings;

// A settings key: a getter named like the key that returns the key text.
#define NESTREL_INI_KEY(name)                                                                      \
    Q_INVOKABLE QString name() const                                                               \
    {                                                                                              \
        return QStringLiteral(#name);                                                              \
    }

// The settings of Nestrel (QML: IniUtil).
//
// Two stores: the main store (config.ini, or the native per-user settings file when only that
// holds settings), grouped into "general", "stack", "pin", "keyboard" and "other", and the
// override store user.ini, without groups, meant for hand edits: a key present there wins on
// reading and is never written through setIni. Every key has a getter named like the key that
// returns the key text; code passes that to the getters below instead of spelling the key.
//
// The typed getters never hand a malformed stored value through: a value that does not read as
// the key's type counts as the key's default (warned once per key).
//
// reset() asks the application to quit through the QML hub (Utils.sigQuitApp). After reset()
// nothing is written to the main store any more, so the shut-down it triggers cannot put values
// back into the cleared store.
class IniHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString i18n_en READ i18n_en CONSTANT)
    Q_PROPERTY(QString i18n_cn_zh READ i18n_cn_zh CONSTANT)
    Q_PROPERTY(QString ft_name READ ft_name CONSTANT)
    Q_PROPERTY(int dp_l READ dp_l CONSTANT)
    Q_PROPERTY(int dp_r READ dp_r CONSTANT)
    Q_PROPERTY(int dp_b READ dp_b CONSTANT)
    Q_PROPERTY(int liht_plain READ liht_plain CONSTANT)
    Q_PROPERTY(int liht_small READ liht_small CONSTANT)
    Q_PROPERTY(int liht_default READ liht_default CONSTANT)
    Q_PROPERTY(int liht_medium READ liht_medium CONSTANT)
    Q_PROPERTY(int liht_large READ liht_large CONSTANT)
    Q_PROPERTY(int liht_dynamic READ liht_dynamic CONSTANT)
    Q_PROPERTY(int hww_item_pasted READ hww_item_pasted CONSTANT)
    Q_PROPERTY(int hww_focus_lost READ hww_focus_lost CONSTANT)
    Q_PROPERTY(int hww_manually_close READ hww_manually_close CONSTANT)

public:
    explicit IniHelper(QObject* parent = nullptr);

    // Fills the default tables, works out ft_name, applies the first-run theme and seeds user.ini.
    void loadDefaults();

    QString i18n_en() const { return m_i18n_en; }
    QString i18n_cn_zh() const { return m_i18n_cn_zh; }
    QString ft_name() const { return m_ft_name; }
    int dp_l() const { return m_dp_l; }
    int dp_r() const { return m_dp_r; }
    int dp_b() const { return m_dp_b; }
    int liht_plain() const { return m_liht_plain; }
    int liht_small() const { return m_liht_small; }
    int liht_default() const { return m_liht_default; }
    int liht_medium() const { return m_liht_medium; }
    int liht_large() const { return m_liht_large; }
    int liht_dynamic() const { return m_liht_dynamic; }
    int hww_item_pasted() const { return m_hww_item_pasted; }
    int hww_focus_lost() const { return m_hww_focus_lost; }
    int hww_manually_close() const { return m_hww_manually_close; }

    // Interface font families for a language code: the table family of the code, then the
    // one of the system locale (name with "_"), then "Segoe UI", without duplicates.
    static QStringList fontFamiliesForLang(const QString& lang);
    static QStringList fontFamiliesForLang(const QString& lang, const QString& systemLocale);

    // The user.ini file this instance reads.
    QString userPath() const;

    QString theme_style() const { return QStringLiteral("theme_style"); }

    Q_INVOKABLE QString path() const;
    Q_INVOKABLE void reset();
    Q_INVOKABLE QVariant getIni(const QString& key) const;
    Q_INVOKABLE QString getIniStr(const QString& key) const;
    Q_INVOKABLE int getIniInt(const QString& key) const;
    // getIniInt for a count such as a list limit: a negative value counts as the default.
    Q_INVOKABLE int getIniCount(const QString& key) const;
    Q_INVOKABLE double getIniReal(const QString& key) const;
    Q_INVOKABLE int getIniBl(const QString& key) const;
    Q_INVOKABLE void setIni(const QString& key, const QVariant& val);
    Q_INVOKABLE void startupSetup(bool checked);
    Q_INVOKABLE bool isAutoStartup() const;

    // Keys of the main store.
    NESTREL_INI_KEY(lang)
    NESTREL_INI_KEY(ft_sz_pt)
    NESTREL_INI_KEY(run_as_admin)
    NESTREL_INI_KEY(autoupdate)
    NESTREL_INI_KEY(show_tray)
    NESTREL_INI_KEY(hide_wnd_when)
    NESTREL_INI_KEY(dv_pos)
    NESTREL_INI_KEY(dv_visible)
    NESTREL_INI_KEY(list_item_height_type)
    NESTREL_INI_KEY(search_history)
    NESTREL_INI_KEY(show_tag_names)
    NESTREL_INI_KEY(tags_data)
    NESTREL_INI_KEY(key_show_clip)
    NESTREL_INI_KEY(key_show_pin)
    NESTREL_INI_KEY(key_pause_monitor)
    NESTREL_INI_KEY(key_enable_fn)
    NESTREL_INI_KEY(wnd_size)
    NESTREL_INI_KEY(wnd_pos)
    NESTREL_INI_KEY(stay_on_top)
    NESTREL_INI_KEY(ver_num)
    NESTREL_INI_KEY(update_last_checked)

    Q_INVOKABLE QFont getFont() const;
    Q_INVOKABLE QFont getFontIcon() const;
    Q_INVOKABLE void setDark(bool d);
    Q_INVOKABLE bool isDark() const { return m_dark; }

    // Keys of user.ini.
    NESTREL_INI_KEY(shortcut_pin_item)
    NESTREL_INI_KEY(shortcut_direct_paste_enter)
    NESTREL_INI_KEY(shortcut_direct_paste_return)
    NESTREL_INI_KEY(shortcut_switch_preview_visible)
    NESTREL_INI_KEY(shortcut_switch_preview_pos)
    NESTREL_INI_KEY(shortcut_search)
    NESTREL_INI_KEY(shortcut_switch_input_focus)
    NESTREL_INI_KEY(shortcut_action_1)
    NESTREL_INI_KEY(shortcut_action_2)
    NESTREL_INI_KEY(shortcut_action_3)
    NESTREL_INI_KEY(shortcut_action_4)
    NESTREL_INI_KEY(shortcut_switch_to_pin)
    NESTREL_INI_KEY(shortcut_switch_to_main)
    NESTREL_INI_KEY(shortcut_locate_item)
    NESTREL_INI_KEY(shortcut_activate_item)
    NESTREL_INI_KEY(shortcut_del_item)
    NESTREL_INI_KEY(shortcut_del_item2)
    NESTREL_INI_KEY(shortcut_del_item_all)
    NESTREL_INI_KEY(shortcut_move_to_next_item)
    NESTREL_INI_KEY(shortcut_move_to_prev_item)
    NESTREL_INI_KEY(shortcut_move_to_left_list)
    NESTREL_INI_KEY(shortcut_move_to_right_list)
    NESTREL_INI_KEY(shortcut_switch_item_height)
    NESTREL_INI_KEY(shortcut_ocellus)
    NESTREL_INI_KEY(shortcut_show_settings)
    NESTREL_INI_KEY(shortcut_close_wnd)
    NESTREL_INI_KEY(shortcut_stayontop_wnd)
    NESTREL_INI_KEY(img_saving_path)
    NESTREL_INI_KEY(list_item_max_count)
    NESTREL_INI_KEY(list_item_max_count_pin)
    NESTREL_INI_KEY(list_item_height_variant_image)
    NESTREL_INI_KEY(list_item_height_variant_text)
    NESTREL_INI_KEY(list_item_height_variant_color)
    NESTREL_INI_KEY(preview_by_hover)

    Q_INVOKABLE QString getSearchHistoryRaw() const;
    Q_INVOKABLE void setSearchHistoryRaw(const QString& json);

Q_SIGNALS:
    // After every write that setIni accepted, also when the value did not change.
    void settingChanged(const QString& key);

private:
    struct Group
    {
        QString name;
        const QHash<QString, QVariant>* defaults;
    };
    // The group whose table holds key, in lookup order; name empty when no table holds it.
    Group groupOf(const QString& key) const;
    QVariant defaultOf(const QString& key) const;
    QString storeKey(const QString& key) const;
    // True the first time a present value of key turns out malformed (one warning per key).
    bool firstMalformed(const QString& key, const QVariant& value) const;
    double fontPointSize() const;

    void setUserDefault(const QString& key, const QVariant& value);
    void setUserDefaultIfNotPositive(const QString& key, const QVariant& value);
    void seedUserIni();

    QString m_i18n_en;
    QString m_i18n_cn_zh;
    QString m_ft_name;
    int m_dp_l = 0;
    int m_dp_r = 0;
    int m_dp_b = 0;
    int m_liht_plain = 0;
    int m_liht_small = 0;
    int m_liht_default = 0;
    int m_liht_medium = 0;
    int m_liht_large = 0;
    int m_liht_dynamic = 0;
    int m_hww_item_pasted = 0;
    int m_hww_focus_lost = 0;
    int m_hww_manually_close = 0;

    QHash<QString, QVariant> m_general;
    QHash<QString, QVariant> m_stack;
    QHash<QString, QVariant> m_pin;
    QHash<QString, QVariant> m_keyboard;
    QHash<QString, QVariant> m_other;
    // Defaults seeded into user.ini, kept for values that turn out malformed.
    QHash<QString, QVariant> m_userDefaults;

    bool m_dark = false;
    // False for a store whose file is a symbolic link: it is never written.
    bool m_userWritable = true;
    bool m_mainWritable = true;
    // Seeding's repairs of a user.ini that is never written.
    QHash<QString, QVariant> m_userRepaired;
    // Set by reset(): the main store takes no more writes in this process.
    bool m_mainStoreFrozen = false;
    mutable QSet<QString> m_warnedKeys;

    QSettings* m_main = nullptr;
    QSettings* m_user = nullptr;
};
