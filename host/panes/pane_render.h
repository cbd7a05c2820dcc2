// A pane as the host shows it: a snapshot of the shown table (column titles
// and pixel widths, every cell's text and colour, the update and refresh
// counts), from which the pane is rendered as a text table.
#pragma once

#include "pane_server.h"

#include <optional>
#include <string>
#include <vector>

struct ColumnView {
    std::string title;
    uint32_t width = 0; // in pixels, as the plug-in set it
};

struct CellView {
    uint32_t item = 0;              // 0: no item placed in this cell
    std::string text;               // what the cell shows
    std::optional<uint32_t> colour; // the cell's highlight colour (0x00BBGGRR)
};

struct PaneSnapshot {
    uint32_t pane = 0;
    bool attached = false;
    bool hasTable = false;
    std::string tableName;
    std::vector<ColumnView> columns;
    std::vector<std::vector<CellView>> rows; // rows x columns
    unsigned updateCount = 0;
    unsigned refreshCount = 0;
};

// The snapshot of one pane (an empty one, hasTable false, for an unknown pane).
PaneSnapshot SnapshotPane(const PaneServer& server, uint32_t pane);

// The pane as text: the title, a line of column titles, then one line per row;
// columns are padded to their widest text and separated by " | ".
std::string RenderPaneText(const PaneSnapshot& snapshot, const std::string& title);
