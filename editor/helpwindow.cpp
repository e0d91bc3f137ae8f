/*
 * Locates the manual's folder and shows its pages in a single non-modal help window with a
 * contents tree, back and forward, and find in page. open keeps one window in g_window and
 * rebuilds it only when asked for another folder. showPath turns "page.html#anchor" into a file
 * URL for the browser. The browser's sourceChanged signal drives followSource, which selects the
 * matching contents entry and sets the window title. fillContents builds the contents tree from
 * the anchored h1 and h2 headings that headingsOf scans out of each page.
 */
#include "editor/helpwindow.h"
#include "datamodule/config.h"
#include "editor/helptopics.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#ifndef KVT_HELP_FROM_BINDIR
// Relative to the executable's folder; a build can define it differently.
#define KVT_HELP_FROM_BINDIR "../share/kvt-report-editor/help"
#endif

namespace kvt {

namespace {

// When not empty, it is the only folder looked in.
QString g_testHelpDir;
// QPointer turns null once the window is deleted, so current and open then treat it as absent.
QPointer<HelpWindow> g_window;
// Item data holding the place an entry opens: "page.html" for a page, "page.html#anchor" for a
// section.
constexpr int PathRole = Qt::UserRole;

// Folders are joined with file names by plain concatenation, so each needs a trailing slash:
// "help" becomes "help/".
QString withSlash(const QString &dir) {
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// text carries the "&" mnemonic; name is the accessible name without it. The icon comes from the
// parent's style.
QToolButton *newButton(QWidget *parent, const QString &text, const QString &name, QStyle::StandardPixmap icon,
                       const QString &tip) {
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setAccessibleName(name);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setToolTip(tip);
    return b;
}

/// The headings of a page that carry an anchor: level, anchor, text.
struct Heading {
    int level;
    QString anchor;
    QString text;
};

// An unreadable file gives an empty list, so that page gets no contents entries.
QVector<Heading> headingsOf(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString html = QString::fromUtf8(f.readAll());
    // Only h1 and h2 headings with an id attribute are matched, and the backreference makes the
    // closing tag the same level. The text is matched lazily and may span lines: '<h2
    // id="menu">The <b>menu</b></h2>' gives level 2, anchor "menu" and text "The menu".
    static const QRegularExpression heading(
        QStringLiteral("<h([12])[^>]*\\bid=\"([^\"]+)\"[^>]*>(.*?)</h\\1>"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QVector<Heading> found;
    for (auto it = heading.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString text = m.captured(3);
        text.remove(tag);
        text = text.simplified();
        // Only "&amp;" is decoded; any other entity stays as written.
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        found.append({m.captured(1).toInt(), m.captured(2), text});
    }
    return found;
}

} // namespace

// For an executable in "/usr/bin/", the second folder is
// "/usr/bin/../share/kvt-report-editor/help". cleanPath reduces it to
// "/usr/share/kvt-report-editor/help" and drops the slash, which withSlash then adds back.
QStringList helpDirCandidates() {
    if (!g_testHelpDir.isEmpty())
        return {withSlash(g_testHelpDir)};
    const QString exe = ProgramDir();
    return {exe + QStringLiteral("help/"),
            withSlash(QDir::cleanPath(exe + QStringLiteral(KVT_HELP_FROM_BINDIR)))};
}

// A folder counts only when it holds the contents page; helpPages' first entry is the file that is
// checked.
QString helpDir() {
    for (const QString &dir : helpDirCandidates())
        if (QFileInfo::exists(dir + helpPages().constFirst()))
            return dir;
    return QString();
}

void setHelpDirForTesting(const QString &dir) {
    g_testHelpDir = dir;
}

HelpWindow *HelpWindow::current() {
    return g_window;
}

// A window built for another folder is deleted and made anew, since m_dir fixes its search path
// and contents. An existing window keeps its owner; setOwner changes it.
HelpWindow *HelpWindow::open(const QString &dir, const QString &path, QWidget *owner) {
    if (g_window && g_window->m_dir != dir)
        delete g_window;
    if (!g_window)
        g_window = new HelpWindow(dir, owner);
    HelpWindow *w = g_window;
    // The page is set before the window is shown, so it appears already at the right place.
    w->showPath(path);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

HelpWindow::HelpWindow(const QString &dir, QWidget *owner)
    : QWidget(owner, Qt::Window), m_dir(withSlash(dir)) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("KVT Report Editor Help"));
    setAccessibleName(QStringLiteral("KVT Report Editor Help"));
    resize(880, 600);

    auto *outer = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    outer->addLayout(bar);
    btnBack = newButton(this, QStringLiteral("&Back"), QStringLiteral("Back"), QStyle::SP_ArrowBack,
                        QStringLiteral("The page shown before (Alt+Left)"));
    btnForward = newButton(this, QStringLiteral("&Forward"), QStringLiteral("Forward"),
                           QStyle::SP_ArrowForward, QStringLiteral("The page shown after (Alt+Right)"));
    btnHome = newButton(this, QStringLiteral("&Contents"), QStringLiteral("Contents page"),
                        QStyle::SP_DirHomeIcon, QStringLiteral("The manual's first page (Alt+Home)"));
    bar->addWidget(btnBack);
    bar->addWidget(btnForward);
    bar->addWidget(btnHome);
    bar->addStretch();
    auto *findLabel = new QLabel(QStringLiteral("F&ind:"), this);
    findBox = new QLineEdit(this);
    findBox->setObjectName(QStringLiteral("EdtHelpFind"));
    findBox->setAccessibleName(QStringLiteral("Find in page"));
    findBox->setPlaceholderText(QStringLiteral("Find in page (Ctrl+F)"));
    findBox->setClearButtonEnabled(true);
    findLabel->setBuddy(findBox);
    btnFindPrevious = newButton(this, QStringLiteral("&Previous"), QStringLiteral("Find previous"),
                                QStyle::SP_ArrowUp, QStringLiteral("Find the text before (Shift+F3)"));
    btnFindNext = newButton(this, QStringLiteral("&Next"), QStringLiteral("Find next"), QStyle::SP_ArrowDown,
                            QStringLiteral("Find the text after (F3 or Enter)"));
    findStatus = new QLabel(this);
    findStatus->setObjectName(QStringLiteral("LblHelpFindStatus"));
    findStatus->setAccessibleName(QStringLiteral("Find result"));
    bar->addWidget(findLabel);
    bar->addWidget(findBox);
    bar->addWidget(btnFindPrevious);
    bar->addWidget(btnFindNext);
    bar->addWidget(findStatus);

    note = new QLabel(this);
    note->setObjectName(QStringLiteral("LblHelpNote"));
    note->setWordWrap(true);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    note->hide();
    outer->addWidget(note);

    auto *split = new QSplitter(Qt::Horizontal, this);
    contents = new QTreeWidget(split);
    contents->setObjectName(QStringLiteral("HelpContents"));
    contents->setAccessibleName(QStringLiteral("Contents"));
    contents->setHeaderHidden(true);
    contents->setRootIsDecorated(true);
    browser = new QTextBrowser(split);
    browser->setObjectName(QStringLiteral("HelpBrowser"));
    browser->setAccessibleName(QStringLiteral("Manual page"));
    // Links that are not local files open outside the window; page links stay in the browser.
    browser->setOpenExternalLinks(true);
    // Relative links and images in the pages resolve against the manual's folder.
    browser->setSearchPaths({m_dir});
    split->addWidget(contents);
    split->addWidget(browser);
    split->setStretchFactor(1, 1);
    split->setSizes({270, 610}); // the longest entries of the contents whole
    outer->addWidget(split, 1);
    setTabOrder(contents, browser);
    setTabOrder(browser, findBox);

    // They stay disabled until the browser reports history through backwardAvailable and
    // forwardAvailable.
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);
    connect(btnBack, &QToolButton::clicked, browser, &QTextBrowser::backward);
    connect(btnForward, &QToolButton::clicked, browser, &QTextBrowser::forward);
    connect(btnHome, &QToolButton::clicked, this, [this] { showPath(helpPages().constFirst()); });
    connect(browser, &QTextBrowser::backwardAvailable, btnBack, &QWidget::setEnabled);
    connect(browser, &QTextBrowser::forwardAvailable, btnForward, &QWidget::setEnabled);
    connect(browser, &QTextBrowser::sourceChanged, this, &HelpWindow::followSource);
    connect(btnFindNext, &QToolButton::clicked, this, [this] { findNext(false); });
    connect(btnFindPrevious, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(findBox, &QLineEdit::returnPressed, this, [this] { findNext(false); });
    // An old "Not found" would mislead once the text has been edited.
    connect(findBox, &QLineEdit::textChanged, findStatus, &QLabel::clear);
    const auto follow = [this](QTreeWidgetItem *item) {
        if (item)
            showPath(item->data(0, PathRole).toString());
    };
    // Both signals lead to showPath, so a click and Enter both navigate. If both fire, the second
    // call finds the same URL and only scrolls.
    connect(contents, &QTreeWidget::itemActivated, this, follow);
    connect(contents, &QTreeWidget::itemClicked, this, follow);

    // Each shortcut belongs to the window, so its keys work wherever focus is inside it.
    const auto key = [this](const QKeySequence &seq, auto slot) {
        auto *s = new QShortcut(seq, this);
        connect(s, &QShortcut::activated, this, slot);
    };
    key(QKeySequence::Back, [this] { browser->backward(); });
    key(QKeySequence::Forward, [this] { browser->forward(); });
    key(QKeySequence(Qt::ALT | Qt::Key_Home), [this] { showPath(helpPages().constFirst()); });
    key(QKeySequence::Find, [this] {
        findBox->setFocus(Qt::ShortcutFocusReason);
        findBox->selectAll();
    });
    key(QKeySequence::FindNext, [this] { findNext(false); });
    key(QKeySequence::FindPrevious, [this] { findNext(true); });
    key(QKeySequence::Close, [this] { close(); });

    // Done last, once contents exists and m_dir is set.
    fillContents();
}

// Each h1 starts a top-level entry that opens the page without an anchor. Each h2 becomes a child
// of the latest top-level entry, with "page#anchor". An h2 before any h1 becomes a top-level entry
// itself, pointing at the page alone.
void HelpWindow::fillContents() {
    for (const QString &page : helpPages()) {
        QTreeWidgetItem *pageItem = nullptr;
        for (const Heading &h : headingsOf(m_dir + page)) {
            if (h.level == 1 || !pageItem) {
                pageItem = new QTreeWidgetItem(contents, {h.text});
                pageItem->setData(0, PathRole, page);
                continue;
            }
            auto *item = new QTreeWidgetItem(pageItem, {h.text});
            item->setData(0, PathRole, page + QLatin1Char('#') + h.anchor);
        }
    }
    contents->expandAll();
}

// setParent hides a widget, so the position and visibility are saved first and restored
// afterwards. windowFlags are passed along so the window stays a separate window. An unchanged
// owner returns at once and avoids the hide and show.
void HelpWindow::setOwner(QWidget *owner) {
    if (parentWidget() == owner)
        return;
    const QRect place = geometry();
    const bool shown = isVisible();
    setParent(owner, windowFlags());
    setGeometry(place);
    if (shown)
        show();
}

QString HelpWindow::currentPath() const {
    return pathOf(browser->source());
}

// A source of ".../help/pages.html#band-page" gives "pages.html#band-page".
QString HelpWindow::pathOf(const QUrl &source) const {
    QString path = QDir(m_dir).relativeFilePath(source.toLocalFile());
    if (source.hasFragment())
        path += QLatin1Char('#') + source.fragment();
    return path;
}

// "tree.html" splits into the file "tree.html" and an empty anchor, which leaves the URL without a
// fragment.
void HelpWindow::showPath(const QString &path) {
    const QString file = path.section(QLatin1Char('#'), 0, 0);
    const QString anchor = path.section(QLatin1Char('#'), 1);
    QUrl url = QUrl::fromLocalFile(m_dir + file);
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    // The URL compares equal only with the same fragment. When the source is already this URL, it
    // is scrolled to the anchor directly.
    if (browser->source() == url)
        browser->scrollToAnchor(anchor);
    else
        browser->setSource(url);
}

void HelpWindow::followSource(const QUrl &source) {
    // The browser tells of a move within a page before its own source shows it.
    const QString path = pathOf(source);
    const QString page = path.section(QLatin1Char('#'), 0, 0);
    // An entry with exactly this path wins and ends the search. Otherwise the first entry for the
    // page alone is used, so a section with no entry of its own selects its page's entry.
    QTreeWidgetItem *best = nullptr;
    for (QTreeWidgetItemIterator it(contents); *it; ++it) {
        const QString itemPath = (*it)->data(0, PathRole).toString();
        if (itemPath == path) {
            best = *it;
            break;
        }
        if (!best && itemPath == page)
            best = *it;
    }
    if (best) {
        // The contents' signals are blocked while its current item is set, so selecting an entry
        // from here sends nothing out.
        const QSignalBlocker quiet(contents);
        contents->setCurrentItem(best);
    }
    const QString title = browser->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("KVT Report Editor Help")
                                   : QStringLiteral("%1 - KVT Report Editor Help").arg(title));
    // A result from the previous page no longer applies.
    findStatus->clear();
}

// Empty find text returns false and leaves the status as it is.
bool HelpWindow::findNext(bool backward) {
    const QString text = findBox->text();
    if (text.isEmpty())
        return false;
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (browser->find(text, flags)) {
        findStatus->clear();
        return true;
    }
    // Round to the start (or the end) of the page and once more from there.
    const QTextCursor before = browser->textCursor();
    QTextCursor from(browser->document());
    from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    browser->setTextCursor(from);
    if (browser->find(text, flags)) {
        findStatus->clear();
        return true;
    }
    browser->setTextCursor(before);
    findStatus->setText(QStringLiteral("Not found"));
    return false;
}

void HelpWindow::setNote(const QString &text) {
    note->setText(text);
    note->setVisible(!text.isEmpty());
}

// Only Esc without modifiers is handled here; every other key goes to the base class.
void HelpWindow::keyPressEvent(QKeyEvent *event) {
    // Esc in the find box gives the page the keys again; anywhere else it closes the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (findBox->hasFocus()) {
            browser->setFocus(Qt::OtherFocusReason);
            return;
        }
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kvt
