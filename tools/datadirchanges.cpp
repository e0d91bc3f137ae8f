/*
 * Writes the journal's changes within a span of dates and, optionally, one user as a change set
 * text, printed or saved to a file. Options after DIR come in pairs; the dates are read by
 * parseDate.
 */
#include "tools/datadirchanges.h"
#include "common/changeset.h"
#include "engine/errors.h"
#include "tools/datadirrows.h"
#include <QSaveFile>
#include <QTextStream>

namespace kvt::datadir {

// Tries a full ISO date and time first; a bare date falls back to its start of day.
QDateTime parseDate(const QString &text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (day.isValid())
            t = day.startOfDay();
    }
    return t;
}

int changesCommand(const QStringList &args, const CommandIo &io) {
    QTextStream &err = *io.err;
    const auto usage = [&] {
        err << "usage: kvt-datadir changes DIR [--since DATE] [--until DATE] [--user NAME] [-o FILE]\n";
        return 1;
    };
    // DIR must come first; a leading option means it is missing.
    if (args.size() < 2 || args[1].startsWith(QLatin1Char('-')))
        return usage();
    changeset::Span span;
    QString file;
    for (int i = 2; i < args.size(); ++i) {
        const QString &a = args[i];
        // Every option takes a value, so a trailing option alone gives the usage text.
        if (i + 1 >= args.size())
            return usage();
        const QString &value = args[++i];
        if (a == QLatin1String("--since") || a == QLatin1String("--until")) {
            const QDateTime t = parseDate(value);
            if (!t.isValid()) {
                err << "kvt-datadir: " << a << " needs a date as 2026-12-10 or 2026-12-10T13:30, not '"
                    << value << "'\n";
                return 1;
            }
            (a == QLatin1String("--since") ? span.since : span.until) = t;
        } else if (a == QLatin1String("--user")) {
            span.user = value;
        } else if (a == QLatin1String("-o")) {
            file = value;
        } else {
            return usage();
        }
    }
    QByteArray text;
    try {
        std::unique_ptr<Store> store = openDirectoryStore(args[1]);
        text = changeset::write(changeset::fromJournal(*store, args[1], span));
    } catch (const EngineError &e) {
        err << "kvt-datadir: " << e.message() << "\n";
        return 1;
    }
    // Without -o the text goes to the output stream.
    if (file.isEmpty()) {
        *io.out << QString::fromUtf8(text);
        io.out->flush();
        return 0;
    }
    // Written whole or not at all: a failure leaves an earlier file of that name as it was.
    QSaveFile f(file);
    // A short write counts as a failure, and commit() is never reached, so the target file stays
    // as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        err << "kvt-datadir: cannot write the change set to '" << file << "': " << f.errorString() << "\n";
        return 1;
    }
    return 0;
}

} // namespace kvt::datadir
