/*
 * Relays TCP connections on the loopback interface to a Unix socket, holding every chunk read from
 * either side for a fixed delay before writing it to the other. The constructor binds a free port,
 * opens a wake pipe and starts one thread running run(). The destructor sets the stop flag and
 * writes a byte to the pipe so a waiting poll returns, then joins the thread. run() keeps a list
 * of Pairs, each with two queues of timestamped Chunks, and loops: it sends due chunks, drops
 * finished pairs, then polls for new connections and data. Only the relay thread touches the
 * pairs; the stop flag and the pipe are what the two threads share.
 */
#include "bench/delayproxy.h"
#include "bench/fixture.h"
#include <arpa/inet.h>
#include <chrono>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes from one read, with the time they may go out: the read time plus the delay.
struct Chunk {
    Clock::time_point due;
    std::vector<char> bytes;
};

/// One relayed connection: what each side sent, waiting for its time.
struct Pair {
    int client = -1;
    int server = -1;
    std::deque<Chunk> toServer;
    std::deque<Chunk> toClient;
    bool closed = false;
};

// write may take fewer bytes than offered, so it loops. An error or a zero-byte write returns
// false, which the caller treats as the end of the pair.
bool writeAll(int fd, const std::vector<char> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

int connectUnix(const QString &path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    // A path that does not fit sun_path with its terminating zero is refused. The {} initialiser
    // zeroed sun_path, so the copy leaves it terminated.
    if (fd < 0 || size_t(p.size()) >= sizeof(a.sun_path)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    std::copy(p.begin(), p.end(), a.sun_path);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

DelayProxy::DelayProxy(const QString &socketPath, int delayMs)
    : m_socketPath(socketPath), m_delayMs(delayMs) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // this machine only
    // Port 0 lets the kernel choose a free port; getsockname then reads the chosen one back into
    // a.
    a.sin_port = 0;
    socklen_t len = sizeof(a);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 ||
        ::listen(m_listen, 64) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0 ||
        ::pipe(m_wake) != 0)
        fail(QStringLiteral("the delaying relay cannot listen on 127.0.0.1"));
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
}

DelayProxy::~DelayProxy() {
    m_stop = true;
    const char c = 0;
    if (::write(m_wake[1], &c, 1) < 0) {
        // The relay then ends at its next wake-up.
    }
    m_thread.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void DelayProxy::run() {
    std::vector<Pair> pairs;
    const auto delay = std::chrono::milliseconds(m_delayMs);
    std::vector<char> buf(65536);
    while (!m_stop) {
        // Whatever is due goes out; the wait lasts until the next chunk is due.
        const auto now = Clock::now();
        int timeout = -1;
        for (Pair &p : pairs) {
            // Both directions of each pair are checked. The timeout becomes the shortest wait
            // until any queued chunk is due, plus 1 ms so poll does not wake just before it; it
            // stays -1, wait without limit, when nothing is queued. For example, a chunk due in
            // 7.4 ms casts to 7 and waits 8.
            for (auto [queue, fd] : {std::pair{&p.toServer, p.server}, std::pair{&p.toClient, p.client}}) {
                while (!queue->empty() && queue->front().due <= now) {
                    if (!writeAll(fd, queue->front().bytes))
                        p.closed = true;
                    queue->pop_front();
                }
                if (!queue->empty()) {
                    using std::chrono::milliseconds;
                    const auto left = std::chrono::duration_cast<milliseconds>(queue->front().due - now);
                    const int wait = int(left.count()) + 1;
                    timeout = timeout < 0 ? wait : std::min(timeout, wait);
                }
            }
        }
        // A closed pair is kept until both queues are empty, so data read before the close still
        // arrives with its delay.
        for (auto it = pairs.begin(); it != pairs.end();) {
            if (it->closed && it->toServer.empty() && it->toClient.empty()) {
                ::close(it->client);
                ::close(it->server);
                it = pairs.erase(it);
            } else {
                ++it;
            }
        }
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const Pair &p : pairs) {
            // Closed pairs keep their two slots with fd -1, which poll ignores, so slot 2 + 2k +
            // side still belongs to pairs[k].
            fds.push_back({p.closed ? -1 : p.client, POLLIN, 0});
            fds.push_back({p.closed ? -1 : p.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), timeout) <= 0)
            continue;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client >= 0) {
                const int one = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                const int server = connectUnix(m_socketPath);
                if (server < 0)
                    ::close(client);
                else
                    pairs.push_back({client, server, {}, {}, false});
            }
        }
        const auto arrived = Clock::now();
        // accept may have appended a pair after fds was built; that pair has no slots yet.
        const size_t polled = (fds.size() - 2) / 2; // the pairs before this accept
        for (size_t k = 0; k < polled; ++k) {
            Pair &p = pairs[k];
            for (size_t side = 0; side < 2; ++side) {
                if (!(fds[2 + 2 * k + side].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                // A read of 0 (the peer closed) or an error marks the pair closed; bytes from
                // either side queue for the opposite side.
                const ssize_t n = ::read(side == 0 ? p.client : p.server, buf.data(), buf.size());
                if (n <= 0) {
                    p.closed = true;
                    continue;
                }
                (side == 0 ? p.toServer : p.toClient)
                    .push_back({arrived + delay, std::vector<char>(buf.begin(), buf.begin() + n)});
            }
        }
    }
    for (Pair &p : pairs) {
        ::close(p.client);
        ::close(p.server);
    }
}

} // namespace bench
