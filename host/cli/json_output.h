// corvane-host's JSON: one line per target stop with every pane's columns and
// cells, built with nlohmann-json in a fixed key order, so that two runs that
// see the same panes print the same bytes.
#pragma once

#include "stop_report.h"

#include <string>

// The plug-in's texts are 8-bit, in whatever code page the target uses: each
// byte becomes the character of the same number (for 0x80 up, the Latin-1
// character), so that the line is valid JSON for every reader and encoding
// each character back as one byte gives the original bytes.
std::string JsonText(const std::string& bytes);

// The stop as one line of JSON (pure ASCII: other characters are escaped),
// without the line end. With `stats`, the costs of the refreshes and, once,
// of the discovery.
std::string StopJson(const StopReport& report, bool stats);
