#include "editor/boxframedlg.h"
#include "common/gui/fontconv.h"
#include "editor/helptopics.h"
#include "labels/gui/formsetup.h"
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QWindow>
#include <array>

namespace kvt {

TBoxFrameDialog *BoxFrameDialog = nullptr;

bool BoxFrameFirstShow = true;

namespace {

QCheckBox *newSideBox(QWidget *parent, const QString &name, int x, int y) {
    auto *box = new QCheckBox(name, parent); // the design caption is the name; captioning replaces it
    box->setObjectName(name);
    box->setGeometry(x, y, 97, 17);
    return box;
}

/// The square standing for the box: a ticked side is drawn as a firm line, an unticked one as a
/// faint dotted line, so the square shows the frame the boxes make.
class FrameSquare : public QFrame {
public:
    FrameSquare(QWidget *parent, std::array<QCheckBox *, 4> sides) : QFrame(parent), m_sides(sides) {
        for (QCheckBox *side : m_sides)
            connect(side, &QCheckBox::toggled, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        // Top, right, bottom, left, as the boxes are given.
        const QLineF lines[] = {{r.topLeft(), r.topRight()},
                                {r.topRight(), r.bottomRight()},
                                {r.bottomLeft(), r.bottomRight()},
                                {r.topLeft(), r.bottomLeft()}};
        for (size_t i = 0; i < m_sides.size(); ++i) {
            const bool on = m_sides[i]->isChecked();
            QPen pen(palette().color(on ? QPalette::WindowText : QPalette::Mid), on ? 3 : 1,
                     on ? Qt::SolidLine : Qt::DotLine);
            p.setPen(pen);
            p.drawLine(lines[i]);
        }
    }

private:
    std::array<QCheckBox *, 4> m_sides;
};

QPushButton *newButton(QWidget *parent, const QString &name, const QString &caption, int x, int y) {
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(x, y, 75, 25);
    return button;
}

} // namespace

TBoxFrameDialog::TBoxFrameDialog(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BoxFrameDialog"));
    setWindowTitle(QStringLiteral("Modify Box Frame"));
    FontDesc font;
    font.name = QStringLiteral("MS Sans Serif");
    font.size = 8;
    setFont(toQFont(font));
    setFixedSize(376, 229);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 361, 177);

    chk_BoxFrameTop = newSideBox(this, QStringLiteral("chk_BoxFrameTop"), 144, 16);
    chk_BoxFrameBottom = newSideBox(this, QStringLiteral("chk_BoxFrameBottom"), 144, 160);
    chk_BoxFrameLeft = newSideBox(this, QStringLiteral("chk_BoxFrameLeft"), 16, 88);
    chk_BoxFrameRight = newSideBox(this, QStringLiteral("chk_BoxFrameRight"), 256, 80);

    Shape1 =
        new FrameSquare(this, {chk_BoxFrameTop, chk_BoxFrameRight, chk_BoxFrameBottom, chk_BoxFrameLeft});
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(136, 40, 113, 113);
    Shape1->stackUnder(chk_BoxFrameTop); // above the bevel, beneath the boxes

    OKBtn = newButton(this, QStringLiteral("OKBtn"), QStringLiteral("OK"), 111, 196);
    OKBtn->setDefault(true);
    CancelBtn = newButton(this, QStringLiteral("CancelBtn"), QStringLiteral("Cancel"), 191, 196);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // The handler first, then the button's own result closes the dialog.
    connect(CancelBtn, &QPushButton::clicked, this, &TBoxFrameDialog::CancelBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, chk_BoxFrameTop);
    setTabOrder(chk_BoxFrameTop, chk_BoxFrameBottom);
    setTabOrder(chk_BoxFrameBottom, chk_BoxFrameLeft);
    setTabOrder(chk_BoxFrameLeft, chk_BoxFrameRight);
    OKBtn->setFocus();
    explainFields(this);
}

void TBoxFrameDialog::setVisible(bool visible) {
    if (visible && !isVisible()) {
        const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        if (s)
            setGeometry(
                QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), s->availableGeometry()));
    }
    QDialog::setVisible(visible);
}

void TBoxFrameDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) // restored from minimised: not a new showing
        return;
    if (!m_guarding) {
        m_guarding = true;
        qApp->installEventFilter(this);
    }
    m_closeHandled = false;
    FormShow();
    // Every opening starts on OK, with its focus shown: the dialog is worked from the keyboard as
    // often as not, and a box keeping the focus from the last opening would take a Space unseen.
    OKBtn->setFocus(Qt::ActiveWindowFocusReason);
    setAttribute(Qt::WA_KeyboardFocusChange);
}

void TBoxFrameDialog::hideEvent(QHideEvent *event) {
    QDialog::hideEvent(event);
    if (m_guarding && !event->spontaneous()) {
        m_guarding = false;
        qApp->removeEventFilter(this);
    }
}

bool TBoxFrameDialog::ownsWindowOf(const QWidget *widget) const {
    for (const QWidget *w = widget->window(); w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

bool TBoxFrameDialog::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut: {
        // Shortcuts are sent to the shortcut objects and actions, keys to widgets: what lies outside
        // the dialog, and outside the windows it owns (the help asked for in it), is held back.
        if (watched->isWindowType()) {
            const QWindow *own = windowHandle();
            const auto *window = static_cast<const QWindow *>(watched);
            if (window == own || (own && own->isAncestorOf(window, QWindow::IncludeTransients)))
                break;
            return true;
        }
        QObject *o = watched;
        while (o && !o->isWidgetType())
            o = o->parent();
        auto *w = static_cast<QWidget *>(o);
        if (!w || !ownsWindowOf(w))
            return true;
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TBoxFrameDialog::FormShow() {
    if (BoxFrameFirstShow) {
        BoxFrameFirstShow = false;
        FormSetup(this);
    }
    CancelPressed = false;
    chk_BoxFrameTop->setChecked((FrameMask & SideTop) != 0);
    chk_BoxFrameRight->setChecked((FrameMask & SideRight) != 0);
    chk_BoxFrameBottom->setChecked((FrameMask & SideBottom) != 0);
    chk_BoxFrameLeft->setChecked((FrameMask & SideLeft) != 0);
}

void TBoxFrameDialog::CancelBtnClick() {
    CancelPressed = true;
}

void TBoxFrameDialog::FormClose() {
    if (CancelPressed)
        return;
    int mask = 0;
    if (chk_BoxFrameTop->isChecked())
        mask += SideTop;
    if (chk_BoxFrameRight->isChecked())
        mask += SideRight;
    if (chk_BoxFrameBottom->isChecked())
        mask += SideBottom;
    if (chk_BoxFrameLeft->isChecked())
        mask += SideLeft;
    FrameMask = mask;
}

void TBoxFrameDialog::done(int result) {
    // OK, Cancel, Esc and the title bar (closeEvent rejects) all arrive here, some of them twice.
    if (!m_closeHandled) {
        m_closeHandled = true;
        FormClose();
    }
    QDialog::done(result);
}

void TBoxFrameDialog::keyPressEvent(QKeyEvent *event) {
    // Esc presses the Cancel button, so it counts as cancel; a title-bar close does not.
    if (event->matches(QKeySequence::Cancel)) {
        CancelBtn->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kvt
