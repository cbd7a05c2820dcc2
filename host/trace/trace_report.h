// What corvane-host prints at the end of a trace: a table of every task's
// CPU share, runs, longest and mean run (and a line for the time no task
// ran), the shares per second of target time, and what the trace cost; or
// the same as one JSON document.
#pragma once

#include "trace_model.h"
#include "trace_summary.h"

#include <string>

// What one count of the tick timer is worth, as a reader wants it: "80 ns", "10.000 ms".
std::string ResolutionText(double ns);

std::string SummaryText(const Trace& trace, const TraceSummary& summary);
std::string SummaryJson(const Trace& trace, const TraceSummary& summary);
