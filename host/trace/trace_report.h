// What corvane-host prints at the end of a trace: a table of every task's
// CPU share, runs, longest and mean run (and a line for the time no task
// ran), the shares per second of target time, and what the trace cost; or
// the same as one JSON document.
#pragma once

#include "trace_model.h"
#include "trace_summary.h"

#include <string>

std::string SummaryText(const Trace& trace, const TraceSummary& summary);
std::string SummaryJson(const Trace& trace, const TraceSummary& summary);
