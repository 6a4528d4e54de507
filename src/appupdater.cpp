#include "appupdater.h"

#include "appfolders.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDomDocument>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVersionNumber>

namespace {

const char kPrimaryFeed[] = "https://updates.nestrel.example/nestrel/updates.xml";
const char kFallbackFeed[] = "https://mirror.nestrel.example/nestrel/updates.xml";
const char kReleasesPage[] = "https://code.nestrel.example/maelor/nestrel/releases";
const char kDevVersion[] = "0.0.1";

bool s_updateChecked = false;

QString notesToHtml(const QByteArray& notes, const QString& notesLink)
{
    const QString text = QString::fromUtf8(notes);
    if (!notesLink.trimmed().endsWith(QLatin1String(".md"), Qt::CaseInsensitive))
        return text;
    QTextDocument doc;
    doc.setMarkdown(text, QTextDocument::MarkdownDialectGitHub);
    return doc.toHtml();
}

} // namespace

QStringList feedUrls(const QString& lang)
{
    Q_UNUSED(lang)
#ifdef NESTREL_TEST_HOOKS
    // End-to-end tests serve a feed on this machine (the links it gives are checked as ever).
    const QString testFeed = qEnvironmentVariable("NESTREL_TEST_UPDATE_FEED");
    if (!testFeed.isEmpty())
        return {testFeed};
#endif
    return {QString::fromLatin1(kPrimaryFeed), QString::fromLatin1(kFallbackFeed)};
}

AppUpdater::AppUpdater(const QStringList& feeds, CheckHook hook, QObject* parent)
    : QObject(parent)
    , m_feeds(feeds)
    , m_hook(std::move(hook))
{
    qDebug() << "[updater]" << static_cast<const void*>(this);
}

AppUpdater::~AppUpdater()
{
    qDebug() << "[updater]"
             << "~" << static_cast<const void*>(this);
}

bool AppUpdater::isUpdateChecked()
{
    return s_updateChecked;
}

bool AppUpdater::isAcceptedLink(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    // A feed could otherwise send the browser or the notes request anywhere in the clear.
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

void AppUpdater::checkSilently()
{
    qDebug() << "[updater]"
             << "checkUpdatesSilently";
    const QString running = QCoreApplication::applicationVersion();
    if (m_checking) {
        qDebug() << "[updater]"
                 << "duplicate requests for updates checking";
        return;
    }
    if (running == QLatin1String(kDevVersion)) {
        qDebug() << "[updater]"
                 << "skip update for dev";
        return;
    }

    if (m_hook)
        m_hook();
    s_updateChecked = true;

    if (!m_versionText.isEmpty() && !m_relnoteHtml.isEmpty() && !m_downloadLink.isEmpty()) {
        Q_EMIT sigFoundUpdates(m_versionText, m_relnoteHtml);
        return;
    }

    qDebug() << "[updater]"
             << "start to check for udpates";
    m_checking = true;
    quint16 outcome = Failed;
    for (const QString& feed : qAsConst(m_feeds)) {
        outcome = checkUpdateRes(getARemoteFileContexts(QUrl(feed)));
        if (outcome != Failed)
            break;
    }
    m_checking = false;

    switch (outcome) {
    case NoUpdates:
        Q_EMIT sigNoUpdates();
        break;
    case FoundUpdates:
        Q_EMIT sigFoundUpdates(m_versionText, m_relnoteHtml);
        break;
    default:
        Q_EMIT sigCheckFailed();
        break;
    }
}

bool AppUpdater::downloadNewVersion()
{
    const QUrl url(isPortable() ? QString::fromLatin1(kReleasesPage) : m_downloadLink);
    // Only a web address goes to the desktop's opener: anything else could start a local program.
    if (!isAcceptedLink(url)) {
        qDebug() << "[updater]"
                 << "no download address" << url.toString();
        return false;
    }
    return QDesktopServices::openUrl(url);
}

QByteArray AppUpdater::getARemoteFileContexts(const QUrl& url)
{
    if (!isAcceptedLink(url)) {
        qDebug() << "[updater]"
                 << "refused address" << url.toString();
        return {};
    }

    QByteArray body;
    QEventLoop loop;
    auto* manager = new QNetworkAccessManager(&loop);
    QNetworkRequest request(url);
    // Never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager->get(request);

    // A server that stalls or trickles must end the check, or every later check is refused.
    auto* deadline = new QTimer(&loop);
    deadline->setSingleShot(true);
    const int timeoutMs = m_timeoutMs;
    connect(deadline, &QTimer::timeout, reply, [reply, timeoutMs] {
        qDebug() << "[updater]"
                 << "no complete answer within" << timeoutMs << "ms from" << reply->url();
        reply->abort();
    });

    const auto onFinished = [&] {
        deadline->stop();
        if (reply->error() != QNetworkReply::NoError) {
            qDebug() << "[updater]" << __LINE__ << Q_FUNC_INFO << reply->errorString();
        } else {
            qDebug() << "[updater]"
                     << "network data got";
            body = reply->readAll();
            reply->close();
        }
        loop.quit();
    };
    connect(reply, &QNetworkReply::finished, &loop, onFinished);

    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "[updater]"
                 << "failed to check for update" << reply->errorString();
    }
    if (reply->isFinished()) {
        disconnect(reply, &QNetworkReply::finished, &loop, nullptr);
        onFinished();
        return body;
    }
    deadline->start(timeoutMs);
    loop.exec();
    // The loop also ends when the application quits; the request then simply fails.
    if (!reply->isFinished()) {
        disconnect(reply, nullptr, &loop, nullptr);
        reply->abort();
    }
    return body;
}

quint16 AppUpdater::checkUpdateRes(const QByteArray& body)
{
    QDomDocument doc;
    if (body.isEmpty() || !doc.setContent(body)) {
        qDebug() << "[updater]" << __LINE__ << Q_FUNC_INFO << body;
        return Failed;
    }

    const QDomElement item
        = doc.documentElement().firstChildElement("channel").firstChildElement("item");
    const QDomElement enclosure = item.firstChildElement("enclosure");
    if (enclosure.isNull()) {
        qDebug() << "[updater]" << __LINE__ << Q_FUNC_INFO;
        return Failed;
    }

    const QString versionText = enclosure.attribute("sparkle:version");
    const QVersionNumber remote = QVersionNumber::fromString(versionText);
    if (remote.isNull()) {
        qDebug() << "[updater]" << __LINE__ << Q_FUNC_INFO;
        return Failed;
    }
    const QVersionNumber current
        = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    qDebug() << "[updater]"
             << "version check" << current.toString() << remote.toString();

    if (remote == current) {
        qDebug() << "[updater]"
                 << "no updates";
        return NoUpdates;
    }
    if (remote < current) {
        qDebug() << "[updater]" << __LINE__ << Q_FUNC_INFO << "cur_v" << current.toString()
                 << "remote" << remote.toString();
        return Failed;
    }

    const QString link = enclosure.attribute("url").trimmed();
    if (!isAcceptedLink(QUrl(link))) {
        qDebug() << "[updater]" << __LINE__ << Q_FUNC_INFO << link;
        return Failed;
    }
    m_downloadLink = link;

    const QString notesLink = item.firstChildElement("sparkle:releaseNotesLink").text();
    const QUrl notesUrl(notesLink.trimmed());
    if (notesLink.trimmed().isEmpty() || !isAcceptedLink(notesUrl)) {
        qDebug() << "[updater]" << __LINE__ << Q_FUNC_INFO << notesLink;
        return Failed;
    }

    m_versionText = versionText;
    // Judged before conversion: Markdown turns even no notes into a non-empty HTML page.
    const QByteArray notes = getARemoteFileContexts(notesUrl);
    if (notes.isEmpty()) {
        qDebug() << "[updater]" << __LINE__ << Q_FUNC_INFO << "no release notes";
        return Failed;
    }
    const QString html = notesToHtml(notes, notesLink);
    if (html.isEmpty())
        return Failed;
    m_relnoteHtml = html;
    qDebug() << "[updater]"
             << "new update was found";
    return FoundUpdates;
}
