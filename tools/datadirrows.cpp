#include "tools/datadirrows.h"
#include "engine/dataset.h"
#include "engine/session.h"
#include <cmath>

namespace kvt::datadir {

std::unique_ptr<Store> openDirectoryStore(const QString &dir) {
    std::unique_ptr<Store> store = makeDirectoryStore(dir);
    store->open();
    return store;
}

int columnType(const StoredColumn &column) {
    // The type stays ftString unless mapDeclaredType sets another; the size it yields is dropped.
    int type = ftString, size = 0;
    mapDeclaredType(column.declared, type, size);
    return type;
}

QString shownValue(const QVariant &value, int type) {
    if (value.isNull() || !value.isValid())
        return QStringLiteral("(empty)");
    const FieldType t = FieldType(type);
    if (t == ftBoolean) {
        const QString s = value.toString();
        // Stores hold a logical value as 1/0, true/false or as the journal's "True"/"False".
        return (value.typeId() == QMetaType::Bool
                    ? value.toBool()
                    : s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
                   ? QStringLiteral("True")
                   : QStringLiteral("False");
    }
    if (isFloatType(t)) {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok)
            return value.toString();
        // Whole values below 1e15 print as integers, so 3.0 gives "3"; 2.5 falls through to 15
        // significant digits and gives "2.5".
        if (d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    if (isIntegerType(t)) {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        // An integer column whose value does not convert keeps the value's own text.
        return ok ? QString::number(n) : value.toString();
    }
    return value.toString();
}

QVariant journalValue(const QVariant &value, int type) {
    if (value.isNull() || !value.isValid())
        return QVariant(QMetaType(QMetaType::QString));
    if (FieldType(type) == ftBoolean)
        return shownValue(value, type);
    if (isFloatType(FieldType(type))) {
        bool ok = false;
        const double d = value.toDouble(&ok);
        // Floats always use 15 significant digits, so 0.1+0.2 gives "0.3".
        return ok ? QString::number(d, 'g', 15) : value.toString();
    }
    return shownValue(value, type);
}

bool storedValue(const QVariant &text, int type, QVariant &value) {
    // A null text reads as an invalid QVariant and counts as a success.
    if (text.isNull()) {
        value = QVariant();
        return true;
    }
    const QString s = text.toString();
    const FieldType t = FieldType(type);
    bool ok = true;
    if (t == ftBoolean) {
        // Only true/false in any case, or 1/0, are read; any other text fails and leaves value
        // unchanged.
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
            value = true;
        else if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0"))
            value = false;
        else
            ok = false;
    } else if (isFloatType(t)) {
        // Value is set even when parsing fails (to 0); ok tells the caller.
        value = s.toDouble(&ok);
    } else if (isIntegerType(t)) {
        value = s.toLongLong(&ok);
    } else {
        value = s;
    }
    return ok;
}

QHash<QString, QString> fieldCaptions(Store &store) {
    QHash<QString, QString> out;
    const StoredTable *t = store.findTable(QStringLiteral("TextField"));
    // Without a TextField table or its TxfLabel column, the map stays empty.
    if (!t || !t->columnNames().contains(QStringLiteral("TxfLabel"), Qt::CaseInsensitive))
        return out;
    store.select(
        QStringLiteral("select %1, %2 from %3")
            .arg(store.quoted(QStringLiteral("TxfName")), store.quoted(QStringLiteral("TxfLabel")),
                 store.quoted(t->name)),
        {},
        [&](const QVector<QVariant> &row) {
            // Blank labels are skipped so that captionOf falls back to the column name; keys are
            // lower case for case-blind lookup, and a later row with the same name overwrites an
            // earlier one.
            if (!row[1].toString().trimmed().isEmpty())
                out.insert(row[0].toString().toLower(), row[1].toString());
            return true;
        },
        QStringLiteral("Cannot read the field labels of %1").arg(store.displayName()));
    return out;
}

QString captionOf(const QHash<QString, QString> &captions, const QString &column) {
    return captions.value(column.toLower(), column);
}

namespace {
// Takes the first column matching without regard to case; a missing column or value gives an empty
// string.
QString valueOf(const QStringList &columns, const QStringList &values, const char *column) {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
            return values.value(i);
    return QString();
}
} // namespace

QString reportOf(const QStringList &keyColumns, const QStringList &keyValues) {
    return valueOf(keyColumns, keyValues, "RepName");
}

QString rowName(const QString &table, const QStringList &keyColumns, const QStringList &keyValues,
                const QHash<QString, QString> &captions) {
    const QString t = Database::sqlTableName(table).toLower();
    if (t == QLatin1String("reports"))
        return QStringLiteral("report");
    if (t == QLatin1String("repband"))
        return QStringLiteral("band \"%1\"").arg(valueOf(keyColumns, keyValues, "RbdName"));
    if (t == QLatin1String("repctrl")) {
        // Named by its field label, as its tree node is: the part of the name before a colon.
        const QString name = valueOf(keyColumns, keyValues, "RctName");
        const QString group = valueOf(keyColumns, keyValues, "RctGroup");
        // For example, an RctName of "RepCompName:2" looks up "repcompname".
        const QString label = captions.value(name.section(QLatin1Char(':'), 0, 0).toLower());
        if (label.isEmpty())
            return QStringLiteral("control %1 (group %2)").arg(name, group);
        return QStringLiteral("control \"%1\" (%2, group %3)").arg(label, name, group);
    }
    // Other tables give the file name and the key values, e.g. TextField.DB "A", "B".
    return QStringLiteral("%1 \"%2\"").arg(fileName(table), keyValues.join(QStringLiteral("\", \"")));
}

QString fileName(const QString &table) {
    // The suffix check ignores case, so "x.db" stays as it is and "RepCtrl" becomes "RepCtrl.DB".
    return table.endsWith(QLatin1String(".DB"), Qt::CaseInsensitive) ? table : table + QStringLiteral(".DB");
}

} // namespace kvt::datadir
