// The server's own terminal: the open views after every stop, beside the
// debugger's session. On a terminal each stop is redrawn in place, the cells
// that changed since the last stop in bold and the running task's row in the
// plug-in's colour; elsewhere (a pipe, a file) the stops follow one another.
#pragma once

#include "panes/pane_render.h"
#include "screen_redraw.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct DashboardPane {
    std::string title;
    PaneSnapshot snapshot;
    unsigned refusedReads = 0; // reads the target refused while it was made: their values show as 0
};

// A pane as corvane-host prints it ("== Title ==" over a table `lineWidth`
// characters wide), optionally coloured and with the cells that changed since
// `changedSince` in bold.
std::string PaneText(const DashboardPane& pane, unsigned lineWidth, bool colour,
                     const PaneSnapshot* changedSince = nullptr);

class Dashboard {
public:
    // `terminal` says what `out` is.
    Dashboard(FILE* out, const Terminal& terminal) : out_(out), terminal_(terminal), screen_(terminal) {}

    // One stop: a heading, the panes, and lines below them (e.g. the cost).
    void Show(const std::string& heading, const std::vector<DashboardPane>& panes,
              const std::vector<std::string>& notes);
    // A line of its own (e.g. why the session ended).
    void Note(const std::string& line);

private:
    FILE* out_;
    Terminal terminal_;
    ScreenRedraw screen_;
    std::map<std::string, PaneSnapshot> previous_;
};
