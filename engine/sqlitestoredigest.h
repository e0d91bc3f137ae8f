#pragma once
// The row digest of the SQLite store: an SQL function over a row's values, so that a comparison of
// two stores reads one number a row instead of every value.
struct sqlite3;

namespace kvt::sqlitedigest {

/// The function's name in SQL; it takes the row's values and yields a 64-bit integer.
inline constexpr const char *FunctionName = "kvt_row_digest";

/// Makes the function known to the connection; false when SQLite refuses it.
bool install(sqlite3 *db);

} // namespace kvt::sqlitedigest
