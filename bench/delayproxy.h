#pragma once
// A TCP relay to the bench's server socket that holds every chunk for a while in each direction,
// as a link to a server at another site does.
#include <QString>
#include <atomic>
#include <thread>

namespace bench {

class DelayProxy {
public:
    /// Listens on 127.0.0.1 (a free port) and relays each connection to the Unix socket at
    /// socketPath, each chunk delayed by delayMs one way. Ends the program when it cannot listen.
    DelayProxy(const QString &socketPath, int delayMs);
    ~DelayProxy();
    DelayProxy(const DelayProxy &) = delete;
    DelayProxy &operator=(const DelayProxy &) = delete;

    int port() const { return m_port; }

private:
    void run();

    QString m_socketPath;
    int m_delayMs;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace bench
