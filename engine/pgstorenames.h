#pragma once
// What the server store and its connection helpers share: the names it keeps on the server and
// how it names a server in messages.
#include <QString>

namespace kvt::pgstore {

/// The channel on which the server tells editors of changed tables.
constexpr const char *NotifyChannel = "kvt_rows";
/// The hidden column that identifies a row and keeps the order rows were added in.
constexpr const char *RowIdColumn = "kvt_rowid";

/// "database 'kvt' on server 'db1'".
QString describeServer(const QString &server, const QString &database);

} // namespace kvt::pgstore
