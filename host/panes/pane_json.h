// A pane as JSON, the one form corvane-host's --format json and a debugger's
// "monitor corvane json VIEW" give it: the view's name, whether it shows a
// table, the columns (title, pixel width), the rows of cells (text, and the
// highlight colour where there is one), and the update and refresh counts.
#pragma once

#include "pane_render.h"

#include <nlohmann/json.hpp>

#include <string>

using Json = nlohmann::ordered_json;

// The plug-in's texts are 8-bit, in whatever code page the target uses: each
// byte becomes the character of the same number (for 0x80 up, the Latin-1
// character), so that the line is valid JSON for every reader and encoding
// each character back as one byte gives the original bytes.
std::string JsonText(const std::string& bytes);

Json PaneJson(const PaneSnapshot& pane, const std::string& title);

// `json` as one line, pure ASCII (other characters escaped), without the line end.
std::string JsonLine(const Json& json);
