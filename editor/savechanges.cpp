/*
 * Offers, inside the History dialog, a choice between one row's journal changes and a whole
 * category's changes since a date, and writes the chosen ones to a JSON change-set file. The
 * constructor builds the row of controls, addSaveChanges places the panel in the dialog's layout
 * and Tab order, and the button runs save. save turns the choice into a changeset::Span, reads the
 * entries from the journal, then asks for a file name and writes the set through QSaveFile. Every
 * failure or empty result ends in a message box instead.
 */
#include "editor/savechanges.h"
#include "common/changeset.h"
#include "common/gui/dialogservice.h"
#include "common/messageservice.h"
#include "editor/historydlg.h"
#include "engine/dataset.h"
#include "engine/errors.h"
#include "engine/session.h"
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kvt {

SaveChangesPanel::SaveChangesPanel(Database *db, const QString &table, const QString &key,
                                   const QString &rowText, const QString &category, QWidget *parent)
    : QWidget(parent), m_db(db), m_table(table), m_key(key), m_rowText(rowText), m_category(category) {
    setObjectName(QStringLiteral("SaveChangesPanel"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    rdbRow = new QRadioButton(QStringLiteral("&This row"), this);
    rdbRow->setObjectName(QStringLiteral("rdbSaveRow"));
    rdbRow->setAccessibleName(QStringLiteral("Save the changes of this row"));
    rdbRow->setChecked(true);
    rdbCategory = new QRadioButton(QStringLiteral("Category %1 si&nce").arg(category), this);
    rdbCategory->setObjectName(QStringLiteral("rdbSaveCategory"));
    rdbCategory->setAccessibleName(
        QStringLiteral("Save the changes of category %1 since a date").arg(category));
    // With an empty category the second choice stays disabled, so save can only take the row's
    // table and key.
    rdbCategory->setEnabled(!category.isEmpty());
    // Starts a week before today and is usable only while the category choice is checked; the
    // toggled connection keeps the two in step.
    edtSince = new QDateEdit(QDate::currentDate().addDays(-7), this);
    edtSince->setObjectName(QStringLiteral("edtSaveSince"));
    edtSince->setAccessibleName(QStringLiteral("Changes since"));
    edtSince->setCalendarPopup(true);
    edtSince->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edtSince->setEnabled(false);
    connect(rdbCategory, &QRadioButton::toggled, edtSince, &QWidget::setEnabled);
    btnSaveChanges = new QPushButton(QStringLiteral("&Save changes…"), this);
    btnSaveChanges->setObjectName(QStringLiteral("btnSaveChanges"));
    btnSaveChanges->setAccessibleName(QStringLiteral("Save changes as a change set"));
    // Not an auto-default button, so focusing it does not make it the dialog's default button for
    // Enter.
    btnSaveChanges->setAutoDefault(false);
    connect(btnSaveChanges, &QPushButton::clicked, this, &SaveChangesPanel::save);
    row->addWidget(rdbRow);
    row->addWidget(rdbCategory);
    row->addWidget(edtSince);
    row->addStretch();
    row->addWidget(btnSaveChanges);
}

QStringList SaveChangesPanel::categoryReports() const {
    // Runs on the panel's database and session, with the category bound as a parameter; the result
    // is empty for a category without reports.
    Query q(nullptr, QStringLiteral("QrySaveChanges"));
    q.setDatabaseName(m_db->databaseName());
    q.setSessionName(m_db->sessionName());
    q.setSql({QStringLiteral("select RepName from Reports where RepCatName = :RepCatName")});
    q.setParam(QStringLiteral("RepCatName"), m_category);
    q.open();
    QStringList out;
    for (; !q.eof(); q.next())
        out << q.fields(0)->asString();
    return out;
}

void SaveChangesPanel::save() {
    const bool wholeCategory = rdbCategory->isChecked();
    const QString caption = QStringLiteral("Save changes");
    changeset::ChangeSet set;
    try {
        changeset::Span span;
        if (wholeCategory) {
            // Changes from the start of the chosen day count, not only those after the current
            // time of day.
            span.since = edtSince->date().startOfDay();
            span.reports = categoryReports();
        } else {
            span.table = m_table;
            span.key = m_key;
        }
        // An empty category has no rows whose changes could be asked for.
        if (!wholeCategory || !span.reports.isEmpty())
            set = changeset::fromJournal(*m_db->store(), m_db->param(QStringLiteral("PATH")), span);
    } catch (const EngineError &e) {
        // Only EngineError becomes a message here; any other exception leaves save to its caller.
        messages().message(applicationTitle(),
                           QStringLiteral("The changes cannot be read: %1").arg(e.message()),
                           MsgIcon::Warning);
        return;
    }
    const QString what = wholeCategory
                             ? QStringLiteral("category %1 since %2")
                                   .arg(m_category, edtSince->date().toString(QStringLiteral("yyyy-MM-dd")))
                             : m_rowText;
    // An empty category skips the read, so set has no entries and save ends here too.
    if (set.entries.isEmpty()) {
        messages().message(applicationTitle(),
                           QStringLiteral("There are no changes of %1 to save.").arg(what),
                           MsgIcon::Information);
        return;
    }
    QString base = wholeCategory ? m_category : m_rowText;
    // Each run of characters other than ASCII letters, digits, '_' and '-' becomes one hyphen: a
    // category 'Sales / North' suggests changes-Sales-North-<yyyyMMdd>.json in the home folder.
    base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("-"));
    const QString suggested =
        QDir::home().filePath(QStringLiteral("changes-%1-%2.json")
                                  .arg(base, QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    const QString file = dialogs().saveFileName(window(), caption, suggested,
                                                QStringLiteral("Change sets (*.json);;All files (*)"));
    // An empty file name ends save without writing and without a message.
    if (file.isEmpty())
        return;
    // Written whole or not at all: a file of that name stays as it was when the write fails.
    const QByteArray text = changeset::write(set);
    QSaveFile f(file);
    // A write shorter than the text counts as a failure; commit, which replaces the target, runs
    // only after open and write succeed.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        messages().message(
            applicationTitle(),
            QStringLiteral("The changes could not be saved to %1: %2.").arg(file, f.errorString()),
            MsgIcon::Warning);
        return;
    }
    // The plural follows the count: one entry reads '1 change of …', three read '3 changes of …'.
    messages().message(applicationTitle(),
                       QStringLiteral("%1 change%2 of %3 saved to %4.")
                           .arg(set.entries.size())
                           .arg(set.entries.size() == 1 ? QString() : QStringLiteral("s"), what, file),
                       MsgIcon::Information);
}

SaveChangesPanel *addSaveChanges(HistoryDialog &dialog, Database *db, const QString &table,
                                 const QString &key, const QString &rowText, const QString &category) {
    // Parented to the dialog, so it is deleted with it; it goes before the layout's last item only
    // when that layout is a QVBoxLayout, and otherwise stays a child outside the layout.
    auto *panel = new SaveChangesPanel(db, table, key, rowText, category, &dialog);
    if (auto *column = qobject_cast<QVBoxLayout *>(dialog.layout()))
        column->insertWidget(column->count() - 1, panel);
    // The chain runs from the dialog's list through the two choices, the date and the button to
    // the Revert button.
    QWidget::setTabOrder(dialog.list, panel->rdbRow);
    QWidget::setTabOrder(panel->rdbRow, panel->rdbCategory);
    QWidget::setTabOrder(panel->rdbCategory, panel->edtSince);
    QWidget::setTabOrder(panel->edtSince, panel->btnSaveChanges);
    QWidget::setTabOrder(panel->btnSaveChanges, dialog.btnRevert);
    return panel;
}

} // namespace kvt
