/*
 * Lends the data module's shared query and table to callers: ExecuteSql runs one statement and
 * turns any exception into text, while openGenericTable clears any filter before opening the named
 * table.
 */
#include "datamodule/genericaccess.h"
#include "common/reporterror.h"
#include "datamodule/datamodule.h"

namespace kvt {

QString ExecuteSql(const QString &statement) {
    Query &q = *DM1->QryGeneric;
    q.close();
    q.clearSql();
    q.addSql(statement);
    try {
        q.execSql();
        // The query is closed on both the success and the failure path, so the next borrower finds
        // it closed.
        q.close();
    } catch (const std::exception &e) {
        q.close();
        return exceptionClassName(e) + QStringLiteral(": ") + exceptionMessage(e);
    }
    return QString();
}

Table &openGenericTable(const QString &tableName) {
    Table &t = *DM1->TblGeneric;
    t.setFiltered(false);
    t.setFilter(QString());
    t.setTableName(tableName);
    t.open();
    return t;
}

} // namespace kvt
