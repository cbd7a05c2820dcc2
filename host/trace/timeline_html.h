// The trace as a page to look at: one self-contained HTML file (no network,
// no external script) whose own script draws a lane per task, with its runs
// in the plug-in's colour of the running task and its waiting spans coloured
// by cause, and a bar per task for its CPU share.
#pragma once

#include "trace_model.h"
#include "trace_summary.h"

#include <string>

std::string TimelineHtml(const Trace& trace, const TraceSummary& summary);
