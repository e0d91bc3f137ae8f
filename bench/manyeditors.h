#pragma once
// Many editors on one server store, one of them posting: what a notification costs the others.
#include <QString>

namespace bench {

struct ManyEditorsFigures {
    int posts = 0;
    int notifications = 0;         // received by the sessions that did not post
    double cpuPerNotification = 0; // ms of processor time
    double post = 0;               // ms per post of the posting session
};

/// sessions engine sessions on the store of dataDir (a server store with the bench category), the
/// first posting a control row postsPerSecond times a second for seconds seconds.
ManyEditorsFigures measureManyEditors(const QString &dataDir, int sessions, int postsPerSecond, int seconds);

} // namespace bench
