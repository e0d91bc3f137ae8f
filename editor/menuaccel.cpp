/*
 * Gives each menu action that has no accelerator a free one, in two passes over the list. The
 * first pass collects the lowercased characters already marked in any action's text, so existing
 * markers are kept and never reused. The second pass skips separators, empty texts and texts that
 * already have a marker. For each remaining text it picks a free word-start character, or else any
 * free letter or digit, and inserts "&" before it.
 */
#include "editor/menuaccel.h"
#include <QAction>
#include <QSet>

namespace kvt {

namespace {

/// Position of the accelerator marker in text ("&&" is a plain ampersand), or -1.
qsizetype markerAt(const QString &text) {
    // The loop stops one short of the end, so a trailing "&" has nothing to mark and does not
    // count. "A&&B" gives -1: the pair at 1 and 2 is skipped as a whole.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return i;
    }
    return -1;
}

} // namespace

void giveAccelerators(const QList<QAction *> &actions) {
    QSet<QChar> used;
    for (const QAction *a : actions) {
        const QString t = a->text();
        const qsizetype at = markerAt(t);
        if (at >= 0)
            used.insert(t[at + 1].toLower());
    }
    for (QAction *a : actions) {
        const QString t = a->text();
        if (a->isSeparator() || t.isEmpty() || markerAt(t) >= 0)
            continue;
        qsizetype pick = -1;
        // Word starts first, then any letter or digit.
        for (int pass = 0; pass < 2 && pick < 0; ++pass)
            for (qsizetype i = 0; i < t.size(); ++i) {
                // A word starts at the first character or after any non-letter, non-digit: in
                // "Print band", pass 0 considers only P and b.
                const bool wordStart = i == 0 || !t[i - 1].isLetterOrNumber();
                if (!t[i].isLetterOrNumber() || (pass == 0 && !wordStart) || used.contains(t[i].toLower()))
                    continue;
                pick = i;
                break;
            }
        // Every character taken: the action is left without an accelerator.
        if (pick < 0)
            continue;
        used.insert(t[pick].toLower());
        QString marked = t;
        marked.insert(pick, QLatin1Char('&'));
        a->setText(marked);
    }
}

} // namespace kvt
