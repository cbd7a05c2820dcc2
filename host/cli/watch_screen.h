// corvane-host --watch on a terminal: every stop redraws the views in place
// (as top does), with the cells that changed since the stop before in bold.
#pragma once

#include "screen_redraw.h"
#include "stop_report.h"

#include <string>
#include <vector>

class WatchScreen {
public:
    WatchScreen(const Terminal& terminal, unsigned runMs) : screen_(terminal), runMs_(runMs) {}

    // The bytes that draw this stop over the last one.
    std::string Frame(const StopReport& report, bool stats, const PaneTextStyle& style);

private:
    ScreenRedraw screen_;
    unsigned runMs_;
    std::vector<ViewResult> previous_;
    bool first_ = true;
};
