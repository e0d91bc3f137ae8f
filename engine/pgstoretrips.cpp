/*
 * Counts the round trips of a connection by sending libpq's protocol trace into a write-only stdio
 * stream whose writes land in a static callback. The callback collects the start of each trace
 * line and counts the frontend Query and Sync messages. The constructor installs the trace on the
 * connection. count() flushes the stream first, so lines still in stdio's buffer are included.
 */
#include "engine/pgstoretrips.h"
#include <QList>
#include <libpq-fe.h>

namespace kvt {

RoundTripCounter::RoundTripCounter(pg_conn *conn) {
    // Only a write function is given, because the stream is opened for writing alone.
    cookie_io_functions_t io{nullptr, &RoundTripCounter::write, nullptr, nullptr};
    m_file = fopencookie(this, "w", io);
    if (!m_file)
        return;
    PQtrace(conn, m_file);
    // Without timestamps a line starts with its direction, so the first tab-separated part is "F"
    // for a message sent by the client.
    PQsetTraceFlags(conn, PQTRACE_SUPPRESS_TIMESTAMPS);
}

RoundTripCounter::~RoundTripCounter() {
    if (m_file)
        fclose(m_file);
}

quint64 RoundTripCounter::count() const {
    if (m_file)
        fflush(m_file);
    return m_count;
}

ssize_t RoundTripCounter::write(void *cookie, const char *buf, size_t size) {
    auto *self = static_cast<RoundTripCounter *>(cookie);
    for (size_t i = 0; i < size; ++i) {
        if (buf[i] != '\n') {
            // Only the first 32 bytes of a line are kept, which is enough for the direction,
            // length and message name.
            if (self->m_head.size() < 32)
                self->m_head += buf[i];
            continue;
        }
        // "F<tab>length<tab>Query<tab>..." or "F<tab>4<tab>Sync"; values in the trace never hold
        // a tab of their own.
        const QList<QByteArray> parts = self->m_head.split('\t');
        if (parts.size() >= 3 && parts[0] == "F" && (parts[2] == "Query" || parts[2] == "Sync"))
            ++self->m_count;
        self->m_head.clear();
    }
    return ssize_t(size);
}

} // namespace kvt
