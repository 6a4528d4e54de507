#include "ui/localnetworkaccess.h"

#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Rich text and images that would reach the server if anything fetched remote content.
const char* const kView
    = "import QtQuick\n"
      "Item {\n"
      "    width: 300; height: 200\n"
      "    property alias imageStatus: img.status\n"
      "    Text { textFormat: Text.RichText; text: '<p>a<img "
      "src=\"http://127.0.0.1:PORT/a.png\"></p>' }\n"
      "    TextEdit {\n"
      "        textFormat: TextEdit.RichText\n"
      "        text: '<div style=\"background-image: url(http://127.0.0.1:PORT/b.png)\">b</div>'\n"
      "            + '<img src=\"http://127.0.0.1:PORT/c.png\">'\n"
      "    }\n"
      "    Image { id: img; source: \"http://127.0.0.1:PORT/d.png\" }\n"
      "}\n";
} // namespace

// The QML engine never fetches remote content: a rich-text item must not reveal itself.
class TstLocalNetworkAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void isLocal_data();
    void isLocal();
    void remoteReplyFails();
    void localFileStillLoads();
    void qmlFetchesNothing_data();
    void qmlFetchesNothing();

private:
    QTcpServer m_server;
    int m_connections = 0;
};

void TstLocalNetworkAccess::init()
{
    if (!m_server.isListening()) {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                socket->close();
                socket->deleteLater();
            }
        });
    }
    m_connections = 0;
}

void TstLocalNetworkAccess::isLocal_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("local");
    QTest::newRow("resource") << "qrc:/qml/main.qml" << true;
    QTest::newRow("file") << "file:///tmp/a.png" << true;
    QTest::newRow("file on localhost") << "file://localhost/tmp/a.png" << true;
    QTest::newRow("data") << "data:image/png;base64,AAAA" << true;
    QTest::newRow("file on a server") << "file://server/share/a.png" << false;
    QTest::newRow("http") << "http://127.0.0.1/x.png" << false;
    QTest::newRow("https") << "https://example.com/x.png" << false;
    QTest::newRow("HTTP upper case") << "HTTP://example.com/x.png" << false;
    QTest::newRow("ftp") << "ftp://example.com/x" << false;
    QTest::newRow("no scheme") << "//example.com/x" << false;
}

void TstLocalNetworkAccess::isLocal()
{
    QFETCH(QString, url);
    QFETCH(bool, local);
    QCOMPARE(LocalNetworkAccessManager::isLocal(QUrl(url)), local);
}

void TstLocalNetworkAccess::remoteReplyFails()
{
    LocalNetworkAccessManager manager;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/x.png").arg(m_server.serverPort()));
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(2000));
    QCOMPARE(reply->error(), QNetworkReply::ContentAccessDenied);
    QVERIFY(reply->readAll().isEmpty());
    QTest::qWait(100);
    QCOMPARE(m_connections, 0);
}

void TstLocalNetworkAccess::localFileStillLoads()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("a.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("local");
    file.close();
    LocalNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(
        manager.get(QNetworkRequest(QUrl::fromLocalFile(file.fileName()))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(reply->isFinished() || finished.wait(2000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("local"));
}

// Without the factory the same view does reach the server: the probe sees a fetch.
void TstLocalNetworkAccess::qmlFetchesNothing_data()
{
    QTest::addColumn<bool>("guarded");
    QTest::newRow("engine with local access") << true;
    QTest::newRow("plain engine, for contrast") << false;
}

void TstLocalNetworkAccess::qmlFetchesNothing()
{
    QFETCH(bool, guarded);
    QQmlEngine engine;
    LocalNetworkAccessFactory factory;
    if (guarded)
        engine.setNetworkAccessManagerFactory(&factory);
    QQmlComponent component(&engine);
    component.setData(QByteArray(kView).replace("PORT", QByteArray::number(m_server.serverPort())),
                      QUrl("qrc:/view.qml"));
    std::unique_ptr<QObject> view(component.create());
    QVERIFY2(view, qPrintable(component.errorString()));
    if (guarded) {
        QTRY_COMPARE(view->property("imageStatus").toInt(), 3 /* Image.Error */);
        QTest::qWait(300);
        QCOMPARE(m_connections, 0);
    } else {
        QTRY_VERIFY(m_connections > 0);
    }
}

QTEST_MAIN(TstLocalNetworkAccess)
#include "tst_localnetworkaccess.moc"
