#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// The update feeds of Nestrel, tried in order. The language does not choose a feed (yet).
QStringList feedUrls(const QString& lang);

// Finds out whether a newer Nestrel is published: fetches the appcast feeds, compares the
// announced version with the running one and fetches the release notes as HTML. It installs
// nothing: downloadNewVersion() opens the download page in the user's browser.
// A check never waits: it sends its requests and answers by signal when the last one is in, so a
// window that started it may go meanwhile (and cancels it with abortCheck()).
class AppUpdater : public QObject
{
    Q_OBJECT

public:
    using CheckHook = std::function<void()>;

    // Outcome of one feed.
    enum Outcome : quint16 { Failed = 0, NoUpdates = 1, FoundUpdates = 2 };

    static constexpr int kTransferTimeoutMs = 15000;

    AppUpdater(const QStringList& feeds, CheckHook hook, QObject* parent = nullptr);
    ~AppUpdater() override;

    // Whether a check has gone ahead in this process.
    static bool isUpdateChecked();

    // Only links over HTTPS are followed; plain HTTP only to this machine.
    static bool isAcceptedLink(const QUrl& url);

    // Whole-request limit of every download; tests shorten it.
    void setTransferTimeout(int ms) { m_timeoutMs = ms; }
    int transferTimeout() const { return m_timeoutMs; }

    QString downloadLink() const { return m_downloadLink; }
    QString releaseNotesHtml() const { return m_relnoteHtml; }
    QString versionText() const { return m_versionText; }
    bool isChecking() const { return m_checking; }
    QStringList feeds() const { return m_feeds; }

    Q_INVOKABLE void checkSilently();
    // Ends a running check without a signal; the next check starts afresh.
    Q_INVOKABLE void abortCheck();
    Q_INVOKABLE bool downloadNewVersion();

Q_SIGNALS:
    void sigCheckFailed();
    void sigNoUpdates();
    void sigFoundUpdates(QString version_num, QString relnote_html);

private:
    using BodyHandler = std::function<void(const QByteArray& body)>;

    // Downloads one URL and hands its body (empty after an error) to done, later.
    void getARemoteFileContexts(const QUrl& url, BodyHandler done);
    // Parses one feed; FoundUpdates means the release notes at m_notesLink are still to fetch.
    quint16 checkUpdateRes(const QByteArray& body);
    void checkFeed(int index);
    void onReleaseNotes(int index, const QByteArray& notes);
    void finishCheck(quint16 outcome);

    QString m_downloadLink;
    QString m_relnoteHtml;
    QString m_versionText;
    bool m_checking = false;
    QStringList m_feeds;
    CheckHook m_hook;
    int m_timeoutMs = kTransferTimeoutMs;
    QString m_notesLink;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
};
