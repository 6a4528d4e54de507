#pragma once

#include <QString>

#include <atomic>
#include <thread>

// Files that users copy and that cost a reader dearly: a huge image that compresses to little,
// and a named pipe that no program writes to.

// A PNG of width x height pixels of one colour, written row by row (the image is never held in
// memory): 16000 x 16000 takes a few tens of KB on disk and about 1 GB once decoded.
bool writeOneColourPng(const QString& path, int width, int height);

// Watches a named pipe for a reader: every open is told by inotify, however short. While it runs,
// it also tries to open the write end without waiting, which works only while some process holds
// the read end open: a reader that opened the pipe in blocking mode is let go at once, so a
// program that opens it does not hang for good.
class FifoOpenWatch
{
public:
    explicit FifoOpenWatch(const QString& path);
    ~FifoOpenWatch();
    FifoOpenWatch(const FifoOpenWatch&) = delete;
    FifoOpenWatch& operator=(const FifoOpenWatch&) = delete;

    // Times a reader was seen holding the pipe open.
    int opens() const;

private:
    QString m_path;
    int m_notify = -1;
    mutable int m_notifiedOpens = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_opens {0};
    std::thread m_thread;
};

// Holds every open of one file for a while before letting it go, as a network mount that stopped
// answering would (a permission event of fanotify; needs root). Opens are counted.
class FileOpenHold
{
public:
    FileOpenHold(const QString& path, int holdMs);
    ~FileOpenHold();
    FileOpenHold(const FileOpenHold&) = delete;
    FileOpenHold& operator=(const FileOpenHold&) = delete;

    bool isValid() const { return m_fd >= 0; }
    int opens() const { return m_opens.load(); }

private:
    int m_fd = -1;
    int m_holdMs = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_opens {0};
    std::thread m_thread;
};
