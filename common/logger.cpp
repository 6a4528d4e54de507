/*
 * Routes Qt's messages into an asynchronous spdlog file logger that rotates its file.
 * installLogger builds the logger through createLogger, keeps it in g_logger and installs
 * logMessageHandler, which every logging thread then runs. The handler reads g_logger and two
 * atomic flags: g_dropNoise filters two known messages, and g_shutDown stops logging once spdlog
 * has been shut down by a fatal message or by uninstallLogger. g_logger must be set before other
 * threads start, because the handler reads it without a lock.
 */
#include "logger.h"

#include <QDebug>
#include <QFile>

#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <iostream>

namespace {
// The file rotates at 3 MB, and one rotated file is kept beside the current one.
constexpr std::size_t kMaxFileSize = 3 * 1024 * 1024;
constexpr std::size_t kRotatedFiles = 1;
constexpr const char* kPattern = "[%Y/%m/%d %H:%M:%S.%e]  %v";
constexpr const char* kLoggerName = "app";

// Written on the GUI thread before any other thread exists; read by every thread that logs.
std::shared_ptr<spdlog::logger> g_logger;
std::atomic<bool> g_dropNoise {true};
std::atomic<bool> g_shutDown {false};
} // namespace

void setLoggerDropsNoise(bool drop)
{
    g_dropNoise = drop;
}

std::shared_ptr<spdlog::logger> createLogger(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    // The path goes to stdout in the local file-name encoding, before anything can fail, so it is
    // shown even if the logger cannot be made.
    std::fwrite(local.constData(), 1, static_cast<size_t>(local.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    try {
        // spdlog's registry throws on a duplicate name, so a logger left from an earlier call is
        // dropped first.
        spdlog::drop(kLoggerName);
        auto logger = spdlog::create_async<spdlog::sinks::rotating_file_sink_mt>(
            kLoggerName, std::string(local.constData(), static_cast<size_t>(local.size())),
            kMaxFileSize, kRotatedFiles);
        // This is written before the pattern is set, so the blank lines that separate runs carry
        // no timestamp.
        logger->info("\n\n");
        logger->set_pattern(kPattern, spdlog::pattern_time_type::local);
        logger->set_level(spdlog::level::debug);
        // The handler logs only at info or critical, both above debug, so every message is flushed
        // at once.
        logger->flush_on(spdlog::level::debug);
        logger->info("log: \"{}\"", std::string(path.toUtf8().constData()));
        // This is cleared again so that a logger made after a shutdown accepts messages.
        g_shutDown = false;
        return logger;
    } catch (const spdlog::spdlog_ex& e) {
        std::cerr << "error: " << e.what() << std::endl;
        return {};
    }
}

void installLogger(const QString& path)
{
    // With an empty path, Qt's default handler is put back and g_logger is left as it was.
    if (path.isEmpty()) {
        qInstallMessageHandler(nullptr);
        qDebug() << "console output" << path;
        return;
    }
    g_logger = createLogger(path);
    if (g_logger)
        qInstallMessageHandler(logMessageHandler);
}

void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Q_UNUSED(context)
    if (g_dropNoise
        && (message.startsWith(QLatin1String("QWindowsWindow::setGeometry"))
            || message.contains(QLatin1String("QProcess: Destroyed while")))) {
        return;
    }
    // A local copy keeps the logger alive for this call even if g_logger is replaced meanwhile.
    const std::shared_ptr<spdlog::logger> logger = g_logger;
    if (!logger || g_shutDown)
        return;
    const QByteArray text = message.toUtf8();
    const spdlog::string_view_t view(text.constData(), static_cast<size_t>(text.size()));
    // Debug messages map to info; every other type, warnings included, maps to critical.
    if (type == QtDebugMsg)
        logger->log(spdlog::level::info, view);
    else
        logger->log(spdlog::level::critical, view);

    if (type == QtFatalMsg) {
        // Qt aborts right after this returns: drain the queue now, or the one line that
        // explains the stop is lost.
        g_shutDown = true;
        spdlog::shutdown();
    }
}

void uninstallLogger()
{
    if (!g_logger)
        return;
    g_shutDown = true;
    spdlog::shutdown();
    qInstallMessageHandler(nullptr);
}

QString urlForLog(const QUrl& url)
{
    const QString scheme = url.scheme().isEmpty() ? QStringLiteral("relative") : url.scheme();
    return QStringLiteral("<%1 URL, %2 chars>").arg(scheme).arg(url.toString().size());
}
