/*
 * A row of ten tool buttons that move through, insert, edit, post, cancel and refresh the data set
 * of the attached data source. Each button has a glyph painted in code and a hint that serves as
 * its tooltip and its accessible name. Link passes data-set and state notices to updateButtons().
 * updateButtons() enables each button from the data set's state, its end flags and whether it may
 * be modified. Every press, by mouse, by shortcut or by Escape, goes through clickButton().
 * clickButton() ignores disabled buttons, reports data-set errors and updates the buttons
 * afterwards. Escape is caught by an event filter on the top-level window instead of by a
 * shortcut.
 */
#include "dbwidgets/dbnavigator.h"
#include "dbwidgets/dbcontrol.h"
#include "dbwidgets/glyphicon.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QShortcut>
#include <cmath>

namespace kvt {

namespace {

// Object names in Button order; the array's declared length ties their count to ButtonCount.
const char *const buttonNames[DbNavigator::ButtonCount] = {"nbFirst",  "nbPrior",  "nbNext", "nbLast",
                                                           "nbInsert", "nbDelete", "nbEdit", "nbPost",
                                                           "nbCancel", "nbRefresh"};

// Default hints in Button order; setHints() falls back to these for every entry it is not given.
QStringList standardHints() {
    return {QStringLiteral("First record"), QStringLiteral("Prior record"),  QStringLiteral("Next record"),
            QStringLiteral("Last record"),  QStringLiteral("Insert record"), QStringLiteral("Delete record"),
            QStringLiteral("Edit record"),  QStringLiteral("Post edit"),     QStringLiteral("Cancel edit"),
            QStringLiteral("Refresh data")};
}

// Glyphs are drawn on a 16 x 16 logical grid in the palette's button colours, so they are sharp at
// every scale and show on light and dark buttons alike.
void drawGlyph(QPainter &p, const QPalette &pal, DbNavigator::Button b) {
    const QColor ink = pal.color(QPalette::ButtonText);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    auto triangle = [&](QPointF a, QPointF c, QPointF d) { p.drawPolygon(QPolygonF({a, c, d})); };
    // A two-pixel, square-capped pen shared by the Post, Cancel and Refresh glyphs, each of which
    // recolours or widens it before use.
    QPen line(ink, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    switch (b) {
    case DbNavigator::First:
        p.drawRect(QRectF(3, 3, 2, 10));
        triangle({12, 3}, {12, 13}, {6, 8});
        break;
    case DbNavigator::Prior:
        triangle({11, 3}, {11, 13}, {5, 8});
        break;
    case DbNavigator::Next:
        triangle({5, 3}, {5, 13}, {11, 8});
        break;
    case DbNavigator::Last:
        triangle({4, 3}, {4, 13}, {10, 8});
        p.drawRect(QRectF(11, 3, 2, 10));
        break;
    case DbNavigator::Insert:
        p.drawRect(QRectF(7, 3, 2, 10));
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case DbNavigator::Delete:
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case DbNavigator::Edit:
        triangle({8, 4}, {13, 12}, {3, 12});
        break;
    case DbNavigator::Post:
        line.setColor(glyphColor(pal, 120));
        line.setWidthF(2.5);
        p.setPen(line);
        // Post draws an open polyline, so the brush is cleared to keep it from being filled.
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
        break;
    case DbNavigator::Cancel:
        line.setColor(glyphColor(pal, 0));
        line.setWidthF(2.5);
        p.setPen(line);
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case DbNavigator::Refresh: {
        const QColor blue = glyphColor(pal, 215);
        line.setColor(blue);
        line.setCapStyle(Qt::FlatCap);
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        // Three quarters of a circle, open at the top right, with the arrow head at its end.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        triangle({8, 0.5}, {8, 6.5}, {11.5, 3.5});
        break;
    }
    }
}

QIcon navigatorGlyph(DbNavigator::Button b) {
    // The lambda copies b, so each icon repaints its own glyph at whatever size it is drawn.
    return glyphIcon(16, [b](QPainter &p, const QPalette &pal) { drawGlyph(p, pal, b); });
}

/// Screen readers name a glyph button by its hint, whether the hints are shown or not.
void nameButtons(const std::array<DbNavButton *, DbNavigator::ButtonCount> &buttons,
                 const QStringList &hints) {
    // hints.value(i) yields an empty name for a missing entry instead of reading past the list.
    for (int i = 0; i < DbNavigator::ButtonCount; ++i)
        buttons[size_t(i)]->setAccessibleName(hints.value(i));
}

} // namespace

class DbNavigator::Link : public DataLink {
public:
    explicit Link(DbNavigator *n) : m_nav(n) {}
    void dataSetChanged() override { m_nav->updateButtons(); }
    void stateChanged() override { m_nav->updateButtons(); }

private:
    DbNavigator *m_nav;
};

DbNavigator::DbNavigator(QWidget *parent)
    : QWidget(parent), m_link(std::make_unique<Link>(this)), m_hints(standardHints()) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < ButtonCount; ++i) {
        const auto b = Button(i);
        auto *btn = new DbNavButton(this);
        btn->setObjectName(QLatin1String(buttonNames[i]));
        btn->setIcon(navigatorGlyph(b));
        btn->setIconSize(QSize(16, 16));
        // Expanding in both directions makes the buttons share the navigator's width and fill its
        // height.
        btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Tab focus only: clicking a button does not take the focus from the widget that had it.
        btn->setFocusPolicy(Qt::TabFocus);
        connect(btn, &QToolButton::clicked, this, [this, b] { clickButton(b); });
        layout->addWidget(btn);
        m_buttons[size_t(i)] = btn;
    }
    // The keys desktop database editors use for the row actions.
    m_keys[size_t(Edit)] = QKeySequence(Qt::CTRL | Qt::Key_E);
    m_keys[size_t(Post)] = QKeySequence(Qt::CTRL | Qt::Key_S);
    m_keys[size_t(Cancel)] = QKeySequence(Qt::Key_Escape);
    m_keys[size_t(Refresh)] = QKeySequence(Qt::Key_F5);
    // Cancel gets no QShortcut; Escape is handled in eventFilter(), where it arrives only when no
    // focused widget used it.
    for (const Button b : {Edit, Post, Refresh}) {
        auto *key = new QShortcut(m_keys[size_t(b)], this);
        // The keys work anywhere in the navigator's window. The lambda also requires the navigator
        // and the button to be visible, and clickButton() requires the button to be enabled.
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, [this, b] {
            if (isVisible() && isButtonVisible(b))
                clickButton(b);
        });
    }
    // Runs after m_keys is filled, so the tooltips carry the key names.
    applyHints();
    nameButtons(m_buttons, m_hints);
    // With no data source yet, every entry of on is false, so all buttons start disabled.
    updateButtons();
}

DbNavigator::~DbNavigator() = default;

DataSource *DbNavigator::dataSource() const {
    return m_link->dataSource();
}

void DbNavigator::setDataSource(DataSource *ds) {
    m_link->setDataSource(ds);
    // The buttons are updated here directly as well as from Link's notices.
    updateButtons();
}

void DbNavigator::setVisibleButtons(const QList<Button> &buttons) {
    // Buttons not in the list are hidden; an empty list hides all ten.
    for (int i = 0; i < ButtonCount; ++i)
        m_buttons[size_t(i)]->setVisible(buttons.contains(Button(i)));
}

QList<DbNavigator::Button> DbNavigator::visibleButtons() const {
    QList<Button> v;
    for (int i = 0; i < ButtonCount; ++i)
        if (isButtonVisible(Button(i)))
            v << Button(i);
    return v;
}

bool DbNavigator::isButtonVisible(Button b) const {
    // isHidden() rather than isVisible(): a button counts as shown even while the navigator itself
    // is hidden.
    return !button(b)->isHidden();
}

void DbNavigator::setHints(const QStringList &hints) {
    // Example: given three hints, buttons 0 to 2 take them and buttons 3 to 9 take the standard
    // ones; entries past the tenth are ignored.
    const QStringList standard = standardHints();
    m_hints.clear();
    for (int i = 0; i < ButtonCount; ++i)
        m_hints << (i < hints.size() ? hints[i] : standard[i]);
    applyHints();
    nameButtons(m_buttons, m_hints);
}

void DbNavigator::setShowHints(bool on) {
    m_showHints = on;
    // Turning hints off clears the tooltips only; the accessible names set by nameButtons() stay.
    applyHints();
}

void DbNavigator::applyHints() {
    for (int i = 0; i < ButtonCount; ++i) {
        QString hint = m_hints[i];
        const QKeySequence &key = m_keys[size_t(i)];
        // The key is appended in the platform's notation, for example "Post edit (Ctrl+S)"; an
        // empty hint gets no key text.
        if (!key.isEmpty() && !hint.isEmpty())
            hint += QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
        m_buttons[size_t(i)]->setToolTip(m_showHints ? hint : QString());
    }
}

bool DbNavigator::event(QEvent *e) {
    // Showing the navigator or giving it a new parent can change window(), so the filtered window
    // is looked up again on both.
    if (e->type() == QEvent::Show || e->type() == QEvent::ParentChange)
        watchWindow();
    return QWidget::event(e);
}

void DbNavigator::watchWindow() {
    QWidget *w = window();
    // w == this means the navigator has no enclosing window, so there is nothing to filter.
    if (w == m_window || w == this)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = w;
    m_window->installEventFilter(this);
    // Connections to earlier windows remain, but the comparison lets only the current window clear
    // m_window, so a destroyed window is never used or unfiltered.
    connect(m_window, &QObject::destroyed, this, [this](QObject *gone) {
        if (gone == m_window)
            m_window = nullptr;
    });
}

bool DbNavigator::eventFilter(QObject *watched, QEvent *e) {
    // A key reaches the window itself only when the widget with the focus (and every widget between
    // them) left it unused.
    if (watched == m_window && e->type() == QEvent::KeyPress && isVisible()) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Only a bare Escape, and only while Cancel is enabled and shown; any other key passes on
        // to the window.
        if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier && button(Cancel)->isEnabled() &&
            isButtonVisible(Cancel)) {
            clickButton(Cancel);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void DbNavigator::updateButtons() {
    DataSet *ds = m_link->dataSet();
    const bool active = ds && ds->isOpen();
    const DataSetState state = active ? ds->state() : DataSetState::Inactive;
    const bool browse = state == DataSetState::Browse;
    const bool editing = state == DataSetState::Edit || state == DataSetState::Insert;
    const bool canModify = active && ds->canModify();
    // A missing or closed data set counts as empty, so no button that needs records is enabled.
    const bool empty = !active || ds->isEmpty();
    // Example: with bof() true, First and Prior are off while Next and Last stay on if eof() is
    // false.
    const bool up = browse && !empty && !ds->bof();
    const bool down = browse && !empty && !ds->eof();
    const bool on[ButtonCount] = {
        up,                            // First
        up,                            // Prior
        down,                          // Next
        down,                          // Last
        browse && canModify,           // Insert
        false,                         // Delete: the engine deletes no records
        browse && canModify && !empty, // Edit
        editing,                       // Post
        editing,                       // Cancel
        browse,                        // Refresh
    };
    // Buttons are enabled before others are disabled: a focused button that goes off hands the
    // focus to the next one that is on, within the navigator.
    for (const bool pass : {true, false})
        for (int i = 0; i < ButtonCount; ++i)
            if (on[i] == pass)
                m_buttons[size_t(i)]->setEnabled(on[i]);
}

void DbNavigator::clickButton(Button b) {
    // Disabled buttons ignore presses, including those that come from the shortcuts.
    if (!button(b)->isEnabled())
        return;
    DataSet *ds = m_link->dataSet();
    if (ds) {
        try {
            switch (b) {
            case First:
                ds->first();
                break;
            case Prior:
                ds->prior();
                break;
            case Next:
                ds->next();
                break;
            case Last:
                ds->last();
                break;
            case Insert:
                ds->insert();
                break;
            case Delete:
                break;
            case Edit:
                ds->edit();
                break;
            case Post:
                ds->post();
                break;
            case Cancel:
                ds->cancel();
                break;
            case Refresh:
                ds->refresh();
                break;
            }
        } catch (const std::exception &e) {
            // The error is reported, and the buttons are still updated below to match whatever
            // state the data set is in.
            reportDbError(e);
        }
    }
    // next() at the end and prior() at the start change only the end flags, which no notice reports.
    updateButtons();
    emit clicked(b);
}

} // namespace kvt
