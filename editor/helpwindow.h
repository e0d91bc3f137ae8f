#pragma once
// The help window: the user manual, plain HTML pages in the help folder, with contents, back and
// forward, find in page and the links between pages. It is no dialog: the editor goes on beside it.
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTextBrowser;
class QToolButton;
class QTreeWidget;
class QUrl;

namespace kvt {

/// The folders the manual is looked for in, in order, each ending in "/": "help" beside the
/// executable (a build), then the folder the package installs it to, reached from the executable's.
QStringList helpDirCandidates();
/// The first of them that holds the contents page; empty when none does.
QString helpDir();
/// Looks in dir alone (tests); empty: in the usual folders again.
void setHelpDirForTesting(const QString &dir);

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    /// The help window opened before (shown or closed), or null.
    static HelpWindow *current();
    /// Shows the manual of dir at path ("page.html#anchor") in the help window, made when there is
    /// none yet, raised and active. A new window belongs to owner, the window it was asked from.
    static HelpWindow *open(const QString &dir, const QString &path, QWidget *owner);

    /// Makes the window belong to owner: a window that a modal dialog owns takes keys and clicks while
    /// the dialog is up. Place and visibility stay.
    void setOwner(QWidget *owner);
    /// The page and anchor shown, relative to the manual's folder ("pages.html#band-page").
    QString currentPath() const;
    void showPath(const QString &path);
    /// Finds the find box's text from the cursor on, round to the start; false when the page lacks it.
    bool findNext(bool backward = false);
    /// A line above the page; an empty text hides it.
    void setNote(const QString &text);

    QTreeWidget *contents;
    QTextBrowser *browser;
    QToolButton *btnBack;
    QToolButton *btnForward;
    QToolButton *btnHome;
    QLineEdit *findBox;
    QToolButton *btnFindPrevious;
    QToolButton *btnFindNext;
    QLabel *findStatus;
    QLabel *note;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    HelpWindow(const QString &dir, QWidget *owner);
    void fillContents();
    /// The contents follow the page shown, and so does the title.
    void followSource(const QUrl &source);
    /// A source as a path relative to the manual's folder, with its anchor.
    QString pathOf(const QUrl &source) const;
    QString m_dir;
};

} // namespace kvt
