// What corvane-host prints after a target stop: every open view's pane and
// refresh cost, the discovery's cost once, and why no kernel was found.
#pragma once

#include "pane_render.h"
#include "refresh_cost.h"

#include <string>
#include <vector>

struct ViewResult {
    std::string title; // the view's label without its access key
    PaneSnapshot pane;
    RefreshCost cost;
};

struct StopReport {
    unsigned stop = 0;  // counted from 1
    unsigned stops = 0; // how many the run delivers; 0: until interrupted
    std::vector<ViewResult> views;
    const RefreshCost* discovery = nullptr; // the discovery's cost, at the stop after it was measured
    std::string notFound;                   // why no view shows the kernel, or empty
    unsigned refusedReads = 0;              // reads the target refused at this stop (their bytes read as 0)
};

// The stop as text: a header, the line saying why no kernel was found, each
// pane in `style` and, with `stats`, the costs. With `previous` (the views of
// an earlier stop, in the same order) the cells that changed since are bold.
std::string StopText(const StopReport& report, bool stats, const PaneTextStyle& style,
                     const std::vector<ViewResult>* previous = nullptr);
