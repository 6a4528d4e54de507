/*
 * Builds the one read-only set of values the views share: the application name, a version string
 * joined from three build macros, web addresses parsed from Latin-1 text, and the display-type
 * codes copied from the global dt_ constants of the same names.
 */
#include "constants.h"

#include "data/itemcodec.h"

#include <QDebug>
#include <QVersionNumber>

namespace {

// Web addresses of the maker; the reserved ".example" domain until real ones exist.
QUrl webUrl(const char* text)
{
    // TolerantMode lets QUrl correct common slips in the text instead of rejecting it.
    return QUrl(QString::fromLatin1(text), QUrl::TolerantMode);
}

} // namespace

// Each member is const and set here once; the version joins the three build macros with dots, so
// 1, 4 and 0 give "1.4.0".
Constants::Constants(QObject* parent)
    : QObject(parent)
    , m_app_name(QStringLiteral("Nestrel"))
    , m_app_ver(QVersionNumber(NESTREL_VERSION_MAJOR, NESTREL_VERSION_MINOR, NESTREL_VERSION_PATCH)
                    .toString())
    , m_url_home(webUrl("https://maelor.example/nestrel/"))
    , m_url_emial_addr(webUrl("nestrel@maelor.example"))
    , m_url_sns(webUrl("https://twitter.example/maelor"))
    , m_url_sns_cn(webUrl("https://weibo.example/maelor"))
    , m_url_report_bug(webUrl("https://code.example/maelor/nestrel/issues"))
    , m_url_report_bug_cn(webUrl("https://code.example/maelor/nestrel/issues"))
    , m_url_designer(webUrl("https://dribbble.example/maelor-design"))
    , m_url_ocellus(webUrl("https://maelor.example/ocellus/"))
    , m_dt_urls(::dt_urls)
    , m_dt_html(::dt_html)
    , m_dt_img(::dt_img)
    , m_dt_clr(::dt_clr)
    , m_dt_txt(::dt_txt)
    , m_dt_unknown(::dt_unknown)
    , m_dt_all(::dt_all)
{
    qDebug() << this;
}
