/*
 * Glue shared by the data-aware widgets. A DataLink subclass forwards data-set notices to the
 * DbControl mix-in, which looks up its bound field by name (cached per fields version) and calls
 * dataChange or recordChange, deferring them while the widget is hidden in a shown window.
 * startEdit and writeFieldText turn engine refusals into DbInputError texts worded with the
 * caption visibleCaption finds on screen. These reach a replaceable handler through reportDbError.
 */
#include "dbwidgets/dbcontrol.h"
#include <QAbstractButton>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QWidget>
#include <QtGlobal>

namespace kvt {

namespace {
// A function-local static; it stays empty until setDbErrorHandler is called, and reportDbError
// then falls back to qWarning.
std::function<void(const std::exception &)> &errorHandler() {
    static std::function<void(const std::exception &)> handler;
    return handler;
}
} // namespace

void setDbErrorHandler(std::function<void(const std::exception &)> handler) {
    errorHandler() = std::move(handler);
}

bool alreadyShown(const std::exception &e) {
    // Only a DbInputError carries the flag; any other exception counts as not yet shown.
    auto *input = dynamic_cast<const DbInputError *>(&e);
    return input && input->alreadyShown();
}

void reportDbError(const std::exception &e) {
    if (alreadyShown(e))
        return;
    if (errorHandler())
        errorHandler()(e);
    else
        qWarning("%s", e.what());
}

namespace {

QHash<const DataSource *, std::function<QString()>> &noRecordTexts() {
    static QHash<const DataSource *, std::function<QString()>> texts;
    return texts;
}

QString noRecordText(const DataSource *ds) {
    const auto it = noRecordTexts().constFind(ds);
    // A registered function that returns an empty text also falls back to the general wording.
    if (it != noRecordTexts().cend() && *it) {
        QString text = (*it)();
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("There is nothing here to edit: the list is empty");
}

/// Caption text without its "&" markers ("&&" stands for one "&") and without a closing colon.
QString plainCaption(QString text) {
    // Each "&&" is parked as U+0001 while the lone "&" markers are removed, then restored: "&Save
    // && Close:" becomes "Save & Close".
    text.replace(QLatin1String("&&"), QString(QChar(0x1)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0x1), QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

/// What a field of this type takes, for the message that refuses a value.
QString acceptedText(const Field &f) {
    if (isFloatType(f.dataType())) {
        QString text = QStringLiteral("a number such as 12.5");
        const QString point = QLocale().decimalPoint();
        // With a decimal comma the example reads "a number such as 12.5 or 12,5".
        if (point != QLatin1String("."))
            text += QStringLiteral(" or 12") + point + QStringLiteral("5");
        return text;
    }
    if (isIntegerType(f.dataType()))
        return QStringLiteral("a whole number such as 12");
    if (f.dataType() == ftBoolean)
        return QStringLiteral("True or False");
    return QString();
}

/// The refusal of a typed value, in the user's words.
QString refusedText(const QString &caption, const Field &f, const QString &text) {
    // Length is checked first, and only for sized string fields: 12 characters for a size-10 field
    // gives "is 12 characters long; it takes at most 10".
    if (f.dataType() == ftString && f.size() > 0 && text.size() > f.size())
        return QStringLiteral("The text for '%1' is %2 characters long; it takes at most %3 characters")
            .arg(caption)
            .arg(text.size())
            .arg(f.size());
    const QString accepted = acceptedText(f);
    const QString shown = text.trimmed();
    // Any other type gets the message without the "type ..." tail.
    if (accepted.isEmpty())
        return QStringLiteral("'%1' is not accepted for '%2'").arg(shown, caption);
    return QStringLiteral("'%1' is not accepted for '%2': type %3").arg(shown, caption, accepted);
}

} // namespace

void setNoRecordText(DataSource *ds, const std::function<QString()> &text) {
    if (!ds)
        return;
    auto &texts = noRecordTexts();
    if (!text) {
        texts.remove(ds);
        return;
    }
    // The destroyed connection is made only on first registration, so registering again adds no
    // second lambda; the entry goes when the source is destroyed.
    if (!texts.contains(ds))
        QObject::connect(ds, &QObject::destroyed, [ds] { noRecordTexts().remove(ds); });
    texts.insert(ds, text);
}

QString visibleCaption(const QWidget *w) {
    if (!w)
        return QString();
    // Order of lookup: a button's own text or a group box title, then a label in the same window
    // whose buddy is w, then the accessible name (returned as is), then the tooltip.
    if (auto *b = qobject_cast<const QAbstractButton *>(w); b && !b->text().isEmpty())
        return plainCaption(b->text());
    if (auto *g = qobject_cast<const QGroupBox *>(w); g && !g->title().isEmpty())
        return plainCaption(g->title());
    for (const QLabel *l : w->window()->findChildren<QLabel *>())
        if (l->buddy() == w && !l->text().isEmpty())
            return plainCaption(l->text());
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    return plainCaption(w->toolTip());
}

// Forwards each DataLink notice: a data-set change refreshes the whole record, a record change
// passes on the field that was written.
class DbControl::Link : public DataLink {
public:
    explicit Link(DbControl *c) : m_control(c) {}
    void dataSetChanged() override { m_control->follow(true, nullptr); }
    void recordChanged(Field *f) override { m_control->follow(false, f); }
    void stateChanged() override { m_control->stateChange(); }
    void updateData() override { m_control->updateData(); }

private:
    DbControl *m_control;
};

class DbControl::ShowWatcher : public QObject {
public:
    // Parented to the widget and filtering its events; returning false lets the Show event still
    // reach the widget.
    ShowWatcher(QWidget *w, DbControl *c) : QObject(w), m_control(c) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Show)
            m_control->shownAgain();
        return false;
    }

private:
    DbControl *m_control;
};

DbControl::DbControl() : m_link(std::make_unique<Link>(this)) {}

DbControl::~DbControl() {
    delete m_showWatcher;
}

void DbControl::follow(bool wholeRecord, Field *f) {
    if (!m_widgetKnown) { // the cast cannot be made in the constructor, before the widget part exists
        m_widget = dynamic_cast<QWidget *>(this);
        m_widgetKnown = true;
    }
    QWidget *w = m_widget;
    // Deferred only when the widget is hidden inside a visible window; if the whole window is
    // hidden, the refresh happens at once. The watcher is created once and then kept.
    if (w && !w->isVisible() && w->window()->isVisible()) {
        if (!m_showWatcher)
            m_showWatcher = new ShowWatcher(w, this);
        m_refreshPending = true;
        return;
    }
    m_refreshPending = false;
    if (wholeRecord)
        dataChange();
    else
        recordChange(f);
}

void DbControl::shownAgain() {
    if (!m_refreshPending)
        return;
    m_refreshPending = false;
    dataChange();
}

DataSource *DbControl::dataSource() const {
    return m_link->dataSource();
}

void DbControl::setDataSource(DataSource *ds) {
    m_link->setDataSource(ds);
}

void DbControl::setDataField(const QString &name) {
    if (m_dataField == name)
        return;
    m_dataField = name;
    m_field = nullptr;
    dataChange();
}

DataSet *DbControl::dataSet() const {
    return m_link->dataSet();
}

Field *DbControl::field() const {
    DataSet *ds = dataSet();
    if (!ds || !ds->isOpen() || m_dataField.isEmpty())
        return nullptr;
    // Looked up again when the data set or its fields version changes, or when the cached result
    // is null, so a missing name is searched on every call.
    if (ds != m_fieldSet || ds->fieldsVersion() != m_fieldsVersion || !m_field) {
        m_field = ds->findField(m_dataField);
        m_fieldSet = ds;
        m_fieldsVersion = ds->fieldsVersion();
    }
    return m_field;
}

void DbControl::recordChange(Field *f) {
    // A null field stands for any field; a write to another field leaves the widget as it is.
    if (!f || f == field())
        dataChange();
}

QString DbControl::userCaption() const {
    const QString caption = visibleCaption(dynamic_cast<const QWidget *>(this));
    return caption.isEmpty() ? m_dataField : caption;
}

void DbControl::startEdit() {
    DataSet *ds = dataSet();
    if (!ds)
        return;
    const DataSetState s = ds->state();
    if (s == DataSetState::Edit || s == DataSetState::Insert)
        return;
    // The engine's refusals name its tables; the user is told what is on the screen instead.
    if (!ds->isOpen())
        throw DbInputError(
            QStringLiteral("'%1' cannot be changed: nothing is open to edit").arg(userCaption()));
    if (!ds->canModify())
        throw DbInputError(
            QStringLiteral("'%1' cannot be changed here: the data is read-only").arg(userCaption()));
    if (ds->isEmpty())
        throw DbInputError(noRecordText(dataSource()));
    // Set only around ds->edit() and cleared on every exit path, so later notices reach dataChange
    // again.
    m_inStartEdit = true;
    try {
        ds->edit();
    } catch (const EngineError &e) {
        m_inStartEdit = false;
        throw DbInputError(QStringLiteral("'%1' cannot be changed now (%2)").arg(userCaption(), e.message()));
    } catch (...) {
        m_inStartEdit = false;
        throw;
    }
    m_inStartEdit = false;
}

bool DbControl::startEditForTyping() {
    try {
        startEdit();
        return true;
    } catch (const std::exception &e) {
        reportDbError(e);
        dataChange();
        return false;
    }
}

void DbControl::writeFieldText(const QString &text) {
    Field *f = field();
    if (!f)
        return;
    startEdit();
    // Checked here rather than left to the engine, whose messages name the column, not the caption.
    if (f->dataType() == ftString && f->size() > 0 && text.size() > f->size())
        throw DbInputError(refusedText(userCaption(), *f, text));
    try {
        // A trial conversion: a text the type cannot take is refused in caption words before
        // setAsString changes anything.
        f->convertText(text);
    } catch (const EngineError &) {
        throw DbInputError(refusedText(userCaption(), *f, text));
    }
    f->setAsString(text);
}

bool forEachRecord(DataSet *ds, const std::function<void()> &visit) {
    if (!ds || !ds->isOpen() || ds->state() != DataSetState::Browse)
        return false;
    const int start = ds->recNo();
    // A cursor at end of file on the last record is restored with last() instead of by stepping.
    const bool atEnd = ds->eof() && start == ds->recordCount() - 1;
    // Controls stay silent for the whole walk; enableControls runs on both the normal and the
    // exception path.
    ds->disableControls();
    try {
        for (ds->first(); !ds->eof(); ds->next())
            visit();
        if (atEnd) {
            ds->last();
        } else if (start >= 0) {
            // The position is rebuilt by stepping from the first record: start 3 means first() and
            // then three next() calls. A negative start leaves the cursor at end of file.
            ds->first();
            for (int i = 0; i < start && !ds->eof(); ++i)
                ds->next();
        }
    } catch (...) {
        ds->enableControls();
        throw;
    }
    ds->enableControls();
    return true;
}

} // namespace kvt
