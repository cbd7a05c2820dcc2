// A pane printed as a text table: its title, the column titles and one line
// per row, each column as wide as its share of the pane's pixel width, the
// highlighted (running task) rows marked in the left margin.
#pragma once

#include "pane_render.h"

#include <string>

struct TextStyle {
    unsigned lineWidth = 120; // characters a line may take
    bool ansi = false;        // colour highlighted cells with ANSI escapes
};

std::string RenderPaneTable(const PaneSnapshot& pane, const std::string& title, const TextStyle& style);

// How many characters each column gets: its share of `available` in
// proportion to its pixel width, at least one.
std::vector<unsigned> ColumnCharacters(const std::vector<ColumnView>& columns, unsigned available);

// The proportional shares, with the room that columns do not need (their
// widest text is shorter) handed on to the columns whose texts would be cut,
// again in proportion to their pixel widths.
std::vector<unsigned> FitColumns(const std::vector<ColumnView>& columns, const std::vector<unsigned>& needed,
                                 unsigned available);
