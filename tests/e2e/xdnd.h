#pragma once

#include <QByteArray>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

// An XDND drag as a user makes it with the mouse (xdotool): a press on from, a move past the
// start distance, a walk to to, a release. Steps of stepMs give each side time to answer;
// beforeRelease runs over the target with the button still down.
void xdndDrag(const QPoint& from, const QPoint& to, int steps = 10, int stepMs = 60,
              const std::function<void()>& beforeRelease = {});

// What a drop brought: the bytes of each offered type; a type the source refused maps to a
// null QByteArray.
using DropData = QMap<QString, QByteArray>;

// The plain-Xlib drop target (nestrel_xdndtarget): a window titled "XdndTarget" at (900, 100)
// that takes `drops` drops and asks the source for every offered type, as a program of another
// toolkit would.
class XdndTarget
{
public:
    explicit XdndTarget(const QString& dir);
    ~XdndTarget();

    bool start(int drops = 1);
    QRect rect() const;
    // Waits until the k-th drop (from 1) has been read.
    bool waitDrop(int k, int timeoutMs = 10000);
    DropData drop(int k) const;
    // Waits until the target has answered a position of a drag since the last call, as a user
    // waits to see a target take the drag before letting go: Qt gives up a drop released before
    // the target's answer.
    bool waitAnswered(int timeoutMs = 10000);

private:
    QString m_dir;
    QProcess m_proc;
    qint64 m_answered = 0;
};

// A program that drags the text of a file out when pressed on: a Qt one (nestrel_droptarget
// --text-source) or, with plainXlib, one on plain Xlib that sends large data in INCR chunks
// (nestrel_xdndsource). Its window "DragSource" lies at (900, 100); its report: "copied" or
// "refused".
class TextDragSource
{
public:
    TextDragSource(const QString& report, const QString& textFile, bool plainXlib = false);
    ~TextDragSource();

    // The Qt source also offers the marker formats of Nestrel's own row drags, naming pin `id`.
    void offerPinMarkers(int id) { m_pinId = id; }
    bool start();
    QRect rect() const;
    QString result() const;
    // Waits until the source is done with its drag (the target has read the data).
    bool waitFinished(int timeoutMs = 15000);

private:
    QString m_report;
    QString m_textFile;
    bool m_plainXlib;
    int m_pinId = -1;
    QProcess m_proc;
};

// A picture of the whole screen, for a look afterwards.
void screenshot(const QString& path);
