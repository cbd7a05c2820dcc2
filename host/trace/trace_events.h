// The trace in the JSON form of the trace-event format that Perfetto's UI
// and chrome://tracing open: the object form with "traceEvents", a thread
// per task (named by metadata events, ordered by task ID), a complete event
// ("X") for every run and every waiting span (named by its cause), and a
// counter event ("C") for every sample of an object count. Times are
// microseconds of target time, with nanosecond fractions.
#pragma once

#include "trace_model.h"

#include <string>

// The thread of the time no task ran, above every 16-bit task ID.
constexpr uint32_t kNoTaskThread = 0x10000;

std::string TraceEventsJson(const Trace& trace);
