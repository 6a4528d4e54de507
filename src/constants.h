/*
 * Exposes to QML, as a registered element, an object of fixed values: the application name and
 * version, web addresses and integer display-type codes. Each property is CONSTANT, so QML reads
 * it once and needs no change signal. Each getter returns a member that the constructor sets and
 * nothing changes afterwards.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Fixed values for the views (singleton Constants of KX.API): application name and version, web
// addresses and the display-type codes of stored items.
class Constants : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString app_name READ app_name CONSTANT)
    Q_PROPERTY(QString app_ver READ app_ver CONSTANT)
    Q_PROPERTY(QUrl url_home READ url_home CONSTANT)
    Q_PROPERTY(QUrl url_emial_addr READ url_emial_addr CONSTANT)
    Q_PROPERTY(QUrl url_sns READ url_sns CONSTANT)
    Q_PROPERTY(QUrl url_sns_cn READ url_sns_cn CONSTANT)
    Q_PROPERTY(QUrl url_report_bug READ url_report_bug CONSTANT)
    Q_PROPERTY(QUrl url_report_bug_cn READ url_report_bug_cn CONSTANT)
    Q_PROPERTY(QUrl url_designer READ url_designer CONSTANT)
    Q_PROPERTY(QUrl url_ocellus READ url_ocellus CONSTANT)
    Q_PROPERTY(int dt_urls READ dt_urls CONSTANT)
    Q_PROPERTY(int dt_html READ dt_html CONSTANT)
    Q_PROPERTY(int dt_img READ dt_img CONSTANT)
    Q_PROPERTY(int dt_clr READ dt_clr CONSTANT)
    Q_PROPERTY(int dt_txt READ dt_txt CONSTANT)
    Q_PROPERTY(int dt_unknown READ dt_unknown CONSTANT)
    Q_PROPERTY(int dt_all READ dt_all CONSTANT)

public:
    // With a parent, the parent deletes this object as QObject children are; with nullptr the
    // creator must delete it.
    explicit Constants(QObject* parent = nullptr);

    // Getters return by value; QString and QUrl share their data implicitly, so these copies are
    // cheap.
    QString app_name() const { return m_app_name; }
    QString app_ver() const { return m_app_ver; }
    QUrl url_home() const { return m_url_home; }
    // QML reaches this under the name in its Q_PROPERTY line, so a rename here must change that
    // line and every QML use.
    QUrl url_emial_addr() const { return m_url_emial_addr; }
    QUrl url_sns() const { return m_url_sns; }
    QUrl url_sns_cn() const { return m_url_sns_cn; }
    QUrl url_report_bug() const { return m_url_report_bug; }
    QUrl url_report_bug_cn() const { return m_url_report_bug_cn; }
    QUrl url_designer() const { return m_url_designer; }
    QUrl url_ocellus() const { return m_url_ocellus; }
    int dt_urls() const { return m_dt_urls; }
    int dt_html() const { return m_dt_html; }
    int dt_img() const { return m_dt_img; }
    int dt_clr() const { return m_dt_clr; }
    int dt_txt() const { return m_dt_txt; }
    int dt_unknown() const { return m_dt_unknown; }
    int dt_all() const { return m_dt_all; }

private:
    // Const members leave the class without assignment, and QObject already forbids copying.
    const QString m_app_name;
    const QString m_app_ver;
    const QUrl m_url_home;
    const QUrl m_url_emial_addr;
    const QUrl m_url_sns;
    const QUrl m_url_sns_cn;
    const QUrl m_url_report_bug;
    const QUrl m_url_report_bug_cn;
    const QUrl m_url_designer;
    const QUrl m_url_ocellus;
    const int m_dt_urls;
    const int m_dt_html;
    const int m_dt_img;
    const int m_dt_clr;
    const int m_dt_txt;
    const int m_dt_unknown;
    const int m_dt_all;
};
