/*
 * Maps widgets to topics of the user manual and topics to "page.html#anchor" places in it, and
 * gives the editor's fields their one-line What's This texts. helpTopicOf walks from a widget out
 * through its parents and asks ownTopic of each one, which tries the HelpTopicProperty first and
 * then the widget's object or class name in WidgetTopics. helpTopicPath then turns the topic id
 * into a place through Topics. explainFields looks up each name in Explanations below a root
 * widget and sets its text.
 */
#include "editor/helptopics.h"
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

namespace kvt {

namespace {

// id is the topic name that WidgetTopics, the HelpTopicProperty and callers of helpTopicPath use;
// path is a manual page plus its anchor.
struct Topic {
    const char *id;
    const char *path;
};

// The topics and their places in the manual; the help test checks that every anchor is there.
const Topic Topics[] = {
    {"window", "index.html#window"},
    {"help", "index.html#help"},
    {"category", "tree.html#category"},
    {"tree", "tree.html#tree"},
    {"tree-menu", "tree.html#menu"},
    {"search", "tree.html#search"},
    {"report-page", "pages.html#report-page"},
    {"band-page", "pages.html#band-page"},
    {"control-page", "pages.html#control-page"},
    {"fonts", "fonts-frames.html#fonts"},
    {"frames", "fonts-frames.html#frames"},
    {"box-frame", "fonts-frames.html#box-frame"},
    {"saving", "editing.html#saving"},
    {"history", "editing.html#history"},
    {"preview", "preview.html#preview"},
};

// The widgets with a topic of their own, by object name (or class name); every widget inside one of
// them shares its topic unless it has its own.
const struct {
    // Compared both with a widget's object name and with its class name, so a class can carry a
    // topic without any object name.
    const char *name;
    // Looked up in Topics by helpTopicPath; an id that is not there leads to the contents page.
    const char *topic;
} WidgetTopics[] = {
    {"RepMainForm", "window"},       {"cmbRepCat", "category"},      {"TreeView1", "tree"},
    {"btnRepEdtMenu", "tree-menu"},  {"PmRepEdt", "tree-menu"},      {"EdtTreeFilter", "search"},
    {"DBNavigator1", "saving"},      {"tsh_Reports", "report-page"}, {"tsh_RepBand", "band-page"},
    {"tsh_RepCtrl", "control-page"}, {"EdtRctLabelFnt", "fonts"},    {"EdtRctFieldFnt", "fonts"},
    {"FontDialog", "fonts"},         {"EdtRbdBox", "frames"},        {"EdtRctBox", "frames"},
    {"BoxFrameDialog", "box-frame"}, {"PreviewPanel", "preview"},    {"HistoryDialog", "history"},
    {"HelpWindow", "help"},
};

// One line per field, in the user's words; the object names are those the window gives its fields.
const struct {
    // Found by object name anywhere below the root given to explainFields.
    const char *name;
    const char *text;
} Explanations[] = {
    {"cmbRepCat", "The report category: the tree below shows the reports of the category chosen here."},
    {"EdtTreeFilter",
     "Type part of a name or label: the tree shows only the reports, bands and controls that "
     "hold it. Esc shows the whole tree again."},
    {"TreeView1", "The reports of the category, their print bands, and each band's controls in print order. "
                  "F2 edits the selected row; Shift+F10 opens the menu."},
    {"btnRepEdtMenu", "Opens the tree's menu: Expand All, Collapse All, Undo, Redo and History."},
    {"DBNavigator1", "Edit (Ctrl+E), save (Post, Ctrl+S), cancel (Esc) the row on the page shown, or read it "
                     "again (Refresh, F5)."},
    {"EdtRepTitle", "The report's title."},
    {"RgrRepOrient", "Whether the report's pages are printed landscape (across) or portrait (upright)."},
    {"EdtRepTopY", "The report's top margin, in percent of the page's height."},
    {"EdtRepLeftX", "The report's left margin, in percent of the page's width."},
    {"EdtRepRightX", "The report's right margin, in percent of the page's width."},
    {"EdtRepBottomY", "The report's bottom margin, in percent of the page's height."},
    {"EdtRbdName", "The band's name, which identifies it in its report; it cannot be changed here."},
    {"EdtRbdBox", "The frame round the band: which of its four sides are drawn. Enter or a click opens the "
                  "frame dialog."},
    {"EdtRbdTopY", "Space above the band, in percent of the printable height."},
    {"EdtRbdLeftX", "Space left of the band, in percent of the printable width."},
    {"EdtRbdRightX", "Space right of the band, in percent of the printable width."},
    {"EdtRbdBottomY", "Space below the band, in percent of the printable height."},
    {"Ed1", "The control as the tree shows it: its place in the band and its label or name."},
    {"DBCheckBox1", "Whether the control is printed. Company name and address controls are always printed."},
    {"EdtRctWidth", "The control's width, in percent of the band's width."},
    {"RdgRctType", "What the control prints: a field with its label above, left or right, a picture, a label "
                   "alone or a text file. Only a field's type can be changed."},
    {"EdtRctLabel", "The text printed as the control's label."},
    {"EdtRctLabelWidth",
     "The width of the label part of a field with its label on the left, in percent of the "
     "band's width; it must be above 0."},
    {"EdtRctLabelFnt", "The font of the label. Enter or a click opens the font dialog."},
    {"EdtRctFieldFnt", "The font of the field's value. Enter or a click opens the font dialog."},
    {"EdtRctBox", "The frame round the control: which of its four sides are drawn. Enter or a click opens "
                  "the frame dialog."},
    {"RdgRctAlignHorPage", "Where the control goes in its line: automatic, at the left, in the centre or at "
                           "the right."},
    {"chkRctNewLine", "Starts the control on a new line."},
    {"EdtRctSpTop", "Space above the control, in percent of the printable height."},
    {"EdtRctSpLeft", "Space left of the control, in percent of the band's width."},
    {"EdtRctSpRight", "Space right of the control, in percent of the band's width."},
    {"EdtRctSpBottom", "Space below the control, in percent of the printable height."},
    {"chk_BoxFrameTop", "Draws the top side of the frame."},
    {"chk_BoxFrameBottom", "Draws the bottom side of the frame."},
    {"chk_BoxFrameLeft", "Draws the left side of the frame."},
    {"chk_BoxFrameRight", "Draws the right side of the frame."},
    {"PagePreview", "The selected report's pages as a print would place its bands and controls, without "
                    "data. A click or the arrow keys select a control; Ctrl++ and Ctrl+- zoom."},
};

// The property wins over the table even when its value is empty: a valid but empty property hides
// the widget's table entry, and the walk in helpTopicOf goes on to the parent.
QString ownTopic(const QWidget *w) {
    const QVariant own = w->property(HelpTopicProperty);
    if (own.isValid())
        return own.toString();
    const QString name = w->objectName();
    // A class name matches as well, so a dialog class found in the table gives its topic to every
    // widget inside it.
    const char *const className = w->metaObject()->className();
    // The first matching row in table order wins.
    for (const auto &t : WidgetTopics)
        if (name == QLatin1String(t.name) || qstrcmp(className, t.name) == 0)
            return QString::fromLatin1(t.topic);
    // Empty means the widget has no topic of its own, and the caller moves on to its parent.
    return QString();
}

} // namespace

// The first entry is the contents page; helpTopicPath falls back to it and the help window's
// Contents button opens it. "datadir.html" has no row in Topics, so F1 never opens it.
QStringList helpPages() {
    return {QStringLiteral("index.html"),   QStringLiteral("tree.html"),
            QStringLiteral("pages.html"),   QStringLiteral("fonts-frames.html"),
            QStringLiteral("editing.html"), QStringLiteral("preview.html"),
            QStringLiteral("datadir.html")};
}

// In table order, one path per row.
QStringList helpTopicPaths() {
    QStringList paths;
    for (const Topic &t : Topics)
        paths << QString::fromLatin1(t.path);
    return paths;
}

// The comparison is exact and case-sensitive. An empty or unknown topic such as "Tree" gives
// "index.html".
QString helpTopicPath(const QString &topic) {
    for (const Topic &t : Topics)
        if (topic == QLatin1String(t.id))
            return QString::fromLatin1(t.path);
    return helpPages().constFirst();
}

QString helpTopicOf(const QWidget *widget) {
    // The loop ends when parentWidget returns null at the top-level window.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        // The tab bar belongs to no page: it stands for the page it shows.
        if (auto *tabs = qobject_cast<const QTabWidget *>(w);
            tabs && tabs->currentWidget() && !tabs->currentWidget()->isAncestorOf(widget))
            return helpTopicOf(tabs->currentWidget());
        QString topic = ownTopic(w);
        if (!topic.isEmpty())
            return topic;
    }
    // No widget on the way out had a topic.
    return QStringLiteral("window");
}

// The root is tested too, because findChild searches only below it. Names that are not found are
// skipped, so one table serves windows that hold only some of the fields.
void explainFields(QWidget *root) {
    for (const auto &e : Explanations) {
        const QString name = QString::fromLatin1(e.name);
        // findChild searches at every depth and returns one match when several widgets share a
        // name.
        QWidget *w = root->objectName() == name ? root : root->findChild<QWidget *>(name);
        if (w)
            w->setWhatsThis(QString::fromLatin1(e.text));
    }
}

} // namespace kvt
