#pragma once
// Round trips of a server store's connection, counted for tests and the bench.
#include <QByteArray>
#include <QtGlobal>
#include <cstdio>

struct pg_conn;

namespace kvt {

/// Counts the round trips of a connection in libpq's trace of the messages it sends: a simple
/// query, or the sync that ends a message of the extended protocol, each waits for the answer.
/// Lives until after the connection closed (its last message is traced too).
class RoundTripCounter {
public:
    explicit RoundTripCounter(pg_conn *conn);
    ~RoundTripCounter();
    RoundTripCounter(const RoundTripCounter &) = delete;
    RoundTripCounter &operator=(const RoundTripCounter &) = delete;

    quint64 count() const;

private:
    static ssize_t write(void *cookie, const char *buf, size_t size);

    FILE *m_file = nullptr;
    quint64 m_count = 0;
    QByteArray m_head; // the start of the line being written
};

} // namespace kvt
