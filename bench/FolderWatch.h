#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <functional>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <utility>

// Watches a folder from a thread of its own and hands each event (its mask and the file's
// name, empty for the folder itself) to `onEvent` on that thread until stopped, so that a
// benchmark can act within a save that is over in a millisecond or two.
class TFolderWatch
{
public:
    using TOnEvent = std::function<void(uint32_t mask, const QByteArray &name)>;

    TFolderWatch(const QString &folder, uint32_t mask, TOnEvent onEvent)
        : m_fd(inotify_init1(IN_NONBLOCK))
        , m_onEvent(std::move(onEvent))
    {
        inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), mask);
        m_thread = std::thread([this] { run(); });
    }
    ~TFolderWatch()
    {
        Stop();
        close(m_fd);
    }
    TFolderWatch(const TFolderWatch &) = delete;
    TFolderWatch &operator=(const TFolderWatch &) = delete;

    // Returns once no more events are handed on.
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        alignas(inotify_event) char events[4096];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = read(m_fd, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                m_onEvent(event->mask, QByteArray(event->len ? event->name : ""));
            }
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    TOnEvent m_onEvent;
    std::thread m_thread; // last: it runs on the members above
};
