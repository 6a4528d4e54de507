#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <memory>

namespace spdlog {
class logger;
}

// Location prefix of a warning: source line, source file and the function's signature.
//   qWarning() << NESTREL_LOC << "what failed";
#define NESTREL_LOC __LINE__ << __FILE__ << Q_FUNC_INFO

// Creates the rotating file logger "app" for path and routes Qt's messages into it.
// An empty path (or a logger that cannot be created) keeps Qt's default output.
void installLogger(const QString& path);
std::shared_ptr<spdlog::logger> createLogger(const QString& path);
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
// Drains the queue, closes the file and restores Qt's default output.
void uninstallLogger();

// Nestrel drops two noisy Qt messages; NestrelSetup keeps everything.
void setLoggerDropsNoise(bool drop);

// What the log may tell of a URL that came with clipboard content: its scheme and length, never
// the address (it may carry a user name, a password or a private path).
QString urlForLog(const QUrl& url);
