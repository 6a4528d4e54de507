/*
 * Test doubles for the program Nestrel reaches over a copy-data channel, plus the start-up the
 * tests share. FakeOcellus serves the channel on a thread of its own: listen blocks until run has
 * tried to claim the name, and each incoming command is recorded under the mutex so that calls and
 * commands can read it from the test thread. SilentOcellus only claims the same socket path.
 * execUnderNestrelApp builds the test home and the application object before the test body runs.
 */
#include "hubtestsupport.h"

#include "common/platform/copydatachannel.h"
#include "nestrelapp.h"
#include "testenv.h"

#include <QTest>

#include <QLocalServer>
#include <QtEndian>

using platform::CopyDataChannel;

namespace {
const QString kOcellus = QStringLiteral("OcellusWindowClass");
}

FakeOcellus::FakeOcellus(bool visible)
    : m_visible(visible)
{ }

FakeOcellus::~FakeOcellus()
{
    // quit ends run's event loop and wait joins the thread, so the channel on run's stack is gone
    // before the recorded calls are destroyed.
    quit();
    wait();
}

bool FakeOcellus::listen()
{
    start();
    m_ready.acquire();
    return m_listening;
}

void FakeOcellus::run()
{
    CopyDataChannel channel;
    channel.setHandler([this](quint64 command, const QByteArray& payload) {
        {
            QMutexLocker lock(&m_mutex);
            m_calls.append({command, payload});
        }
        // Command 5004 is answered with the visibility flag; any other command is acknowledged
        // with 1.
        if (command == 5004)
            return m_visible ? 1 : 0;
        return 1;
    });
    m_listening = channel.listen(kOcellus);
    m_ready.release();
    if (m_listening)
        exec();
}

QList<FakeOcellus::Call> FakeOcellus::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QList<quint64> FakeOcellus::commands() const
{
    QList<quint64> result;
    for (const Call& call : calls())
        result << call.command;
    return result;
}

QString FakeOcellus::pathOf(const QByteArray& payload)
{
    QString path;
    // The bytes 'a',0,'b',0,0,0 give "ab": reading stops at the first zero unit, or when fewer
    // than two bytes remain.
    for (int i = 0; i + 1 < payload.size(); i += 2) {
        const char16_t unit = qFromLittleEndian<char16_t>(payload.constData() + i);
        if (unit == 0)
            break;
        path.append(QChar(unit));
    }
    return path;
}

SilentOcellus::SilentOcellus()
    : m_server(new QLocalServer)
{ }

SilentOcellus::~SilentOcellus()
{
    delete m_server;
}

bool SilentOcellus::listen()
{
    return m_server->listen(CopyDataChannel::socketPath(kOcellus));
}

int execUnderNestrelApp(char* argv0, const std::function<int(const TestEnv&)>& run)
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    TestEnv env;
    int appArgc = 2;
    char noLog[] = "-l";
    char* appArgv[] = {argv0, noLog, nullptr};
    NestrelApp app(appArgc, appArgv);
    QCoreApplication::setOrganizationName(QStringLiteral("Maelor"));
    QCoreApplication::setApplicationName(QStringLiteral("Nestrel"));
    app.init();
    return run(env);
}

int execHubTest(int argc, char** argv,
                const std::function<std::unique_ptr<QObject>(const TestEnv&)>& make)
{
    return execUnderNestrelApp(argv[0], [&](const TestEnv& env) {
        const std::unique_ptr<QObject> test = make(env);
        return QTest::qExec(test.get(), argc, argv);
    });
}
