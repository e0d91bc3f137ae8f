#pragma once
// The tree follows rows that another editor posted: the bands whose controls are on screen are
// read again, so node numbers and images show what is stored.
namespace kvt {

class RepTreeView;

/// Reads again the controls of the bands that are expanded on screen and of the current node's
/// band. A read that fails leaves the nodes as they were: the next action reads and reports.
void rereadShownControls(RepTreeView *view);

} // namespace kvt
