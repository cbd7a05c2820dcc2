// corvane-host's JSON: one line per target stop with every pane's columns and
// cells, built with nlohmann-json in a fixed key order, so that two runs that
// see the same panes print the same bytes.
#pragma once

#include "pane_json.h"
#include "stop_report.h"

#include <string>

// The stop as one line of JSON (pure ASCII: other characters are escaped),
// without the line end. With `stats`, the costs of the refreshes and, once,
// of the discovery.
std::string StopJson(const StopReport& report, bool stats);
