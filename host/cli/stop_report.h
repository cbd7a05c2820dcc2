// What corvane-host prints after a target stop: every open view's pane and
// refresh cost, the discovery's cost once, and why no kernel was found.
#pragma once

#include "cost.h"
#include "pane_render.h"
#include "target_source.h"

#include <optional>
#include <string>
#include <vector>

struct ViewResult {
    std::string title; // the view's label without its access key
    PaneSnapshot pane;
    Cost cost;
};

struct StopReport {
    unsigned stop = 0;  // counted from 1
    unsigned stops = 0; // how many the run delivers; 0: until interrupted
    std::vector<ViewResult> views;
    const Cost* discovery = nullptr;      // the discovery's cost, at the stop after it was measured
    std::string notFound;                 // why no view shows the kernel, or empty
    unsigned refusedReads = 0;            // reads the target refused at this stop (their bytes read as 0)
    std::optional<TargetTraffic> traffic; // what a live target was asked at this stop
};

// "1 memory request (704 bytes), 1 register request; 17 reads: 7 from the
// stop's cache, 9 from the program's file".
std::string DescribeTraffic(const TargetTraffic& traffic);

// The stop as text: a header, the line saying why no kernel was found, each
// pane in `style` and, with `stats`, the costs. With `previous` (the views of
// an earlier stop, in the same order) the cells that changed since are bold.
std::string StopText(const StopReport& report, bool stats, const PaneTextStyle& style,
                     const std::vector<ViewResult>* previous = nullptr);
