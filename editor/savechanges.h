#pragma once
// "Save changes…" of the History dialog: the journal's changes of the row, or of the whole report
// category since a date, written as a change set that an administrator applies elsewhere
// (kvt-datadir apply).
#include <QWidget>

class QDateEdit;
class QPushButton;
class QRadioButton;

namespace kvt {

class Database;
class HistoryDialog;

class SaveChangesPanel : public QWidget {
    Q_OBJECT
public:
    /// table and key name the row (journal form); category the report category it belongs to.
    SaveChangesPanel(Database *db, const QString &table, const QString &key, const QString &rowText,
                     const QString &category, QWidget *parent = nullptr);
    QRadioButton *rdbRow;
    QRadioButton *rdbCategory;
    QDateEdit *edtSince;
    QPushButton *btnSaveChanges;

    /// Asks for a file and writes the chosen changes there; says what it did or why it could not.
    void save();

private:
    QStringList categoryReports() const;
    Database *m_db;
    QString m_table, m_key, m_rowText, m_category;
};

/// Adds the panel to a History dialog, above its buttons and after its list in the Tab order.
SaveChangesPanel *addSaveChanges(HistoryDialog &dialog, Database *db, const QString &table,
                                 const QString &key, const QString &rowText, const QString &category);

} // namespace kvt
