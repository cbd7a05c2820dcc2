// A check of a trace-event file against the format's documentation (the
// JSON object form): every event an object with a one-letter phase, a name,
// integer pid and tid; complete events ("X") with numeric ts and dur,
// counter events ("C") with ts and numeric args, metadata events ("M") of a
// documented name with the argument it needs; and slices of one thread
// nested, never overlapping in part, as trace viewers draw them.
#pragma once

#include <string>
#include <vector>

// What is wrong with the file's text, one line per fault; empty when nothing is.
std::vector<std::string> CheckTraceEvents(const std::string& text);
