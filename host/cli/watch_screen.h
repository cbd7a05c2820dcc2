// corvane-host --watch on a terminal: every stop redraws the views in place
// from the top of the screen (as top does), with the cells that changed since
// the stop before in bold, cut to the terminal's height.
#pragma once

#include "stop_report.h"
#include "terminal.h"

#include <string>
#include <vector>

class WatchScreen {
public:
    WatchScreen(const Terminal& terminal, unsigned runMs) : terminal_(terminal), runMs_(runMs) {}

    // The bytes that draw this stop over the last one.
    std::string Frame(const StopReport& report, bool stats, const PaneTextStyle& style);

private:
    Terminal terminal_;
    unsigned runMs_;
    std::vector<ViewResult> previous_;
    bool first_ = true;
};
