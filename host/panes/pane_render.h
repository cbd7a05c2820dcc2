// A pane as the host shows it: a snapshot of the shown table (column titles
// and pixel widths, every cell's text and colour, the update and refresh
// counts), and the one text rendering of it that corvane-host, the session's
// own rendering and a debugger's console all print.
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

// Characters of a printed line where no terminal says otherwise: off a
// terminal and in a debugger's console.
constexpr unsigned kDefaultLineWidth = 120;

struct PaneTextStyle {
    // Characters a line may take: each column gets its share in proportion to
    // its pixel width and texts too long for it are cut with a mark. 0: no
    // limit, every column as wide as its widest text.
    unsigned lineWidth = 0;
    bool colour = false; // colour the highlighted cells with ANSI escapes
    // Cells whose text differs from this earlier snapshot of the same pane
    // are shown in bold (null: none).
    const PaneSnapshot* changedSince = nullptr;
};

// The pane's column with this title, or -1.
int ColumnOf(const PaneSnapshot& pane, const std::string& title);

// A text from the target as a terminal may show it: each control character
// (an escape sequence, a carriage return) as one '?'.
std::string Printable(std::string text);

// The pane as text: the title line, a line of column titles and a rule, then
// one line per row, the highlighted (running task) rows marked with '>' in
// the left margin. A pane without a table says so in one line. Control
// characters of the texts show as '?', so that no text can drive a terminal.
std::string RenderPaneText(const PaneSnapshot& pane, const std::string& title,
                           const PaneTextStyle& style = PaneTextStyle{});

// How many characters each column gets: its share of `available` in
// proportion to its pixel width, at least one.
std::vector<unsigned> ColumnCharacters(const std::vector<ColumnView>& columns, unsigned available);

// The proportional shares, with the room that columns do not need (their
// widest text is shorter) handed on to the columns whose texts would be cut,
// again in proportion to their pixel widths.
std::vector<unsigned> FitColumns(const std::vector<ColumnView>& columns, const std::vector<unsigned>& needed,
                                 unsigned available);
