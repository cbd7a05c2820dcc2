// A host view's table as a pane: columns with pixel widths in the plug-in's
// way (characters times a character width), rows of cell texts.
#pragma once

#include "panes/pane_render.h"

#include <optional>
#include <string>
#include <vector>

struct HostColumn {
    const char* title;
    unsigned characters; // the column's width in average characters
};

// An empty table of these columns.
PaneSnapshot HostViewTable(const std::vector<HostColumn>& columns);
// Appends a row; every cell gets `colour` (the running task's highlight).
void AddRow(PaneSnapshot& pane, const std::vector<std::string>& texts, std::optional<uint32_t> colour = {});
// "296 Bytes (14%)": bytes and their share of `size`, as the Tasks pane shows a stack's use.
std::string BytesOf(uint32_t bytes, uint32_t size);
