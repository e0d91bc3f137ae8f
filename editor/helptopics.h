#pragma once
// Where F1 leads: the manual's pages and topics, the widgets each topic belongs to, and the one-line
// explanations (What's This, Shift+F1) of the window's fields.
#include <QString>
#include <QStringList>

class QWidget;

namespace kvt {

/// A widget's own topic, set where the widget is made when it has no object name to be found by.
inline constexpr char HelpTopicProperty[] = "kvtHelpTopic";

/// The manual's pages (file names in the help folder), contents page first, in reading order.
QStringList helpPages();
/// Every topic F1 can open, as "page.html#anchor".
QStringList helpTopicPaths();
/// "page.html#anchor" of a topic ("tree", "report-page", ...); the contents page for an unknown one.
QString helpTopicPath(const QString &topic);

/// The topic of a widget: the nearest one, from the widget out through its parents, that has a topic
/// of its own (HelpTopicProperty, or its object or class name in the table); a tab widget gives its
/// current page's. "window" when none has one.
QString helpTopicOf(const QWidget *widget);

/// Gives the fields below root their one-line explanations (What's This), found by object name.
void explainFields(QWidget *root);

} // namespace kvt
