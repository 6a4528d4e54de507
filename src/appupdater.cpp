/*
 * Checks update feeds for a newer release. checkSilently starts at the first feed, checkFeed
 * fetches it, and checkUpdateRes reads the first RSS item's enclosure; a newer version then has
 * its release notes fetched. Any failure moves to the next feed, and when none is left
 * sigCheckFailed is emitted. Every fetch goes through getARemoteFileContexts, which refuses links
 * that are neither https nor loopback http, tracks one reply at a time in m_reply and gives up
 * after m_timeoutMs. m_checking keeps checks from overlapping, and a found update is remembered so
 * a later check re-emits it without the network.
 */
#include "appupdater.h"

#include "appfolders.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDomDocument>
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

// Shared by every updater instance; set once a check gets past the duplicate and dev-version
// guards, whatever its outcome.
bool s_updateChecked = false;

// Only notes whose link ends in ".md" (any case) are rendered as GitHub Markdown; other notes go
// on as their UTF-8 text unchanged.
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
    // A host name such as "example.com" gives a null address here, so named hosts other than
    // localhost are refused.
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
    // An exact string match: only a build reporting "0.0.1" skips the check.
    if (running == QLatin1String(kDevVersion)) {
        qDebug() << "[updater]"
                 << "skip update for dev";
        return;
    }

    if (m_hook)
        m_hook();
    s_updateChecked = true;

    // All three are non-empty only after release notes have been stored, so a later call re-emits
    // the remembered update without a request.
    if (!m_versionText.isEmpty() && !m_relnoteHtml.isEmpty() && !m_downloadLink.isEmpty()) {
        Q_EMIT sigFoundUpdates(m_versionText, m_relnoteHtml);
        return;
    }

    qDebug() << "[updater]"
             << "start to check for udpates";
    m_checking = true;
    checkFeed(0);
}

void AppUpdater::abortCheck()
{
    if (!m_checking)
        return;
    qDebug() << "[updater]"
             << "check cancelled";
    m_checking = false;
    // Clearing m_reply first also makes the onFinished guard return if the reply's finished signal
    // still arrives.
    if (QNetworkReply* reply = m_reply.data()) {
        m_reply.clear();
        // Its finished signal (emitted by abort) must not continue the check.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void AppUpdater::checkFeed(int index)
{
    // The index passed the last feed, so every feed has failed.
    if (index >= m_feeds.size()) {
        finishCheck(Failed);
        return;
    }
    getARemoteFileContexts(QUrl(m_feeds.at(index)), [this, index](const QByteArray& body) {
        const quint16 outcome = checkUpdateRes(body);
        // A found update fetches its notes next; NoUpdates ends the check at once without asking
        // later feeds; Failed (bad XML, older version, refused link or network error) tries the
        // next feed.
        if (outcome == FoundUpdates) {
            getARemoteFileContexts(
                QUrl(m_notesLink.trimmed()),
                [this, index](const QByteArray& notes) { onReleaseNotes(index, notes); });
        } else if (outcome == NoUpdates) {
            finishCheck(NoUpdates);
        } else {
            checkFeed(index + 1);
        }
    });
}

void AppUpdater::onReleaseNotes(int index, const QByteArray& notes)
{
    // Judged before conversion: Markdown turns even no notes into a non-empty HTML page.
    const QString html = notes.isEmpty() ? QString() : notesToHtml(notes, m_notesLink);
    if (html.isEmpty()) {
        qDebug() << "[updater]" << __LINE__ << Q_FUNC_INFO << "no release notes";
        checkFeed(index + 1);
        return;
    }
    m_relnoteHtml = html;
    qDebug() << "[updater]"
             << "new update was found";
    finishCheck(FoundUpdates);
}

void AppUpdater::finishCheck(quint16 outcome)
{
    // Cleared before emitting, so a slot may start a new check at once.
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
    // Portable installs always open the releases page; an empty m_downloadLink fails the link test
    // and returns false.
    const QUrl url(isPortable() ? QString::fromLatin1(kReleasesPage) : m_downloadLink);
    // Only a web address goes to the desktop's opener: anything else could start a local program.
    if (!isAcceptedLink(url)) {
        qDebug() << "[updater]"
                 << "no download address" << url.toString();
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void AppUpdater::getARemoteFileContexts(const QUrl& url, BodyHandler done)
{
    if (!isAcceptedLink(url)) {
        qDebug() << "[updater]"
                 << "refused address" << url.toString();
        done({});
        return;
    }

    // Created on first fetch and owned by this object.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    // Only the latest reply is tracked; an older reply's onFinished then returns without calling
    // its handler.
    m_reply = reply;

    // A server that stalls or trickles must end the check, or every later check is refused.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    const int timeoutMs = m_timeoutMs;
    connect(deadline, &QTimer::timeout, reply, [reply, timeoutMs] {
        qDebug() << "[updater]"
                 << "no complete answer within" << timeoutMs << "ms from" << reply->url();
        reply->abort();
    });

    const auto onFinished = [this, reply, done] {
        if (m_reply != reply)
            return;
        m_reply.clear();
        reply->deleteLater();
        QByteArray body;
        if (reply->error() != QNetworkReply::NoError) {
            qDebug() << "[updater]" << __LINE__ << Q_FUNC_INFO << reply->errorString();
        } else {
            qDebug() << "[updater]"
                     << "network data got";
            body = reply->readAll();
            reply->close();
        }
        done(body);
    };
    connect(reply, &QNetworkReply::finished, this, onFinished);

    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "[updater]"
                 << "failed to check for update" << reply->errorString();
    }
    // A reply already finished when returned may have emitted finished before the connection, so
    // onFinished is queued instead; the m_reply guard keeps it from running twice.
    if (reply->isFinished())
        QMetaObject::invokeMethod(this, onFinished, Qt::QueuedConnection);
    else
        deadline->start(timeoutMs);
}

// Reads only the first channel, item and enclosure. Running 1.4.0, a remote "1.5.2" goes on to the
// link checks, while "1.3" returns Failed so the next feed is tried.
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
    // An older remote version is treated as a bad feed, not as "no updates".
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
    // A newer version without a usable notes link fails this feed even when its download link was
    // accepted.
    if (notesLink.trimmed().isEmpty() || !isAcceptedLink(notesUrl)) {
        qDebug() << "[updater]" << __LINE__ << Q_FUNC_INFO << notesLink;
        return Failed;
    }

    // The version and notes link are stored only once every test above has passed.
    m_versionText = versionText;
    m_notesLink = notesLink;
    return FoundUpdates;
}
