/*
 * Takes a snapshot of a pane from the server and lays it out as a text table. SnapshotPane copies
 * the texts and colours out of the served items, so rendering and comparing need the server no
 * more. RenderPaneText measures the columns, has FitColumns squeeze them when a line width is set,
 * and then writes title, header, rule and rows through Fit. An earlier snapshot in the style lets
 * it show changed cells in bold.
 */
#include "pane_render.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr char kMarked[] = "> ";
constexpr char kUnmarked[] = "  ";
constexpr unsigned kMarginWidth = 2;
constexpr char kSeparator = ' ';
constexpr char kRule = '-';
constexpr char kCutMark = '~';
constexpr char kUnprintable = '?';
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr char kNotShown[] = "  (not shown: no kernel found on the target)\n";

// ANSI select-graphic-rendition sequences: "\x1b[" parameters 'm'.
constexpr char kEscapeStart[] = "\x1b[";
constexpr char kBold[] = "1";
constexpr char kAnsiReset[] = "\x1b[0m";

// Colours arrive as 0x00BBGGRR.
constexpr unsigned kRedShift = 0;
constexpr unsigned kGreenShift = 8;
constexpr unsigned kBlueShift = 16;
constexpr unsigned kChannelMask = 0xFF;

// Black text on the cell's colour as a 24-bit background.
std::string ColourParameters(uint32_t colour) {
    // The longest result, "30;48;2;255;255;255", fits with room to spare. Red is the low byte, so
    // 0x000000FF gives "30;48;2;255;0;0".
    char parameters[32];
    std::snprintf(parameters, sizeof parameters, "30;48;2;%u;%u;%u", (colour >> kRedShift) & kChannelMask,
                  (colour >> kGreenShift) & kChannelMask, (colour >> kBlueShift) & kChannelMask);
    return parameters;
}

// `text` in `width` characters: padded (unless it ends the line), or cut with
// a mark; its control characters shown as '?'.
std::string Fit(const std::string& raw, unsigned width, bool endsLine) {
    std::string text = Printable(raw);
    if (text.size() <= width) {
        return endsLine ? text : text + std::string(width - text.size(), ' ');
    }
    // The mark takes the last place: "Priority" in 5 characters becomes "Prio~". A text that is
    // cut needs a width of at least 1, or width - 1 would wrap; FitColumns keeps to that, and
    // unsqueezed widths cut nothing.
    return text.substr(0, width - 1) + kCutMark;
}

// One coloured cell is enough to mark the row, so a highlight can be seen in output without
// colours too.
bool RowMarked(const std::vector<CellView>& row) {
    for (const CellView& cell : row) {
        if (cell.colour) {
            return true;
        }
    }
    return false;
}

// True when the cell at (row, column) shows another text than it did in `before`.
bool Changed(const PaneSnapshot* before, size_t row, size_t column, const std::string& text) {
    // With no earlier table to compare with, nothing counts as changed; otherwise the first table
    // shown would be bold throughout.
    if (before == nullptr || !before->hasTable) {
        return false;
    }
    // Cells are compared by position, and one that had no counterpart counts as changed. A row
    // inserted at the top therefore also marks the cells below it whose text now differs from what
    // stood there.
    if (row >= before->rows.size() || column >= before->rows[row].size()) {
        return true;
    }
    return before->rows[row][column].text != text;
}

// The widest text of each column, its title included.
std::vector<unsigned> NeededWidths(const PaneSnapshot& pane) {
    std::vector<unsigned> needed;
    for (size_t c = 0; c < pane.columns.size(); ++c) {
        // Raw lengths serve here because Printable replaces characters one for one and never
        // changes the length.
        size_t widest = pane.columns[c].title.size();
        for (const std::vector<CellView>& row : pane.rows) {
            widest = c < row.size() ? std::max(widest, row[c].text.size()) : widest;
        }
        needed.push_back(static_cast<unsigned>(widest));
    }
    return needed;
}

} // namespace

// Titles must match exactly; of two equal titles the first wins.
int ColumnOf(const PaneSnapshot& pane, const std::string& title) {
    for (size_t c = 0; c < pane.columns.size(); ++c) {
        if (pane.columns[c].title == title) {
            return static_cast<int>(c);
        }
    }
    return -1;
}

std::string Printable(std::string text) {
    for (char& ch : text) {
        unsigned char code = static_cast<unsigned char>(ch);
        // Control characters such as a line feed or an escape would break the table's lines or
        // drive the terminal. Bytes from 0x80 up pass unchanged.
        if (code < kFirstPrintable || code == kDelete) {
            ch = kUnprintable;
        }
    }
    return text;
}

PaneSnapshot SnapshotPane(const PaneServer& server, uint32_t pane) {
    PaneSnapshot snapshot;
    snapshot.pane = pane;
    const ServedPane* served = server.FindPane(pane);
    if (served == nullptr) {
        return snapshot;
    }
    snapshot.attached = served->attached;
    snapshot.updateCount = served->updateCount;
    snapshot.refreshCount = served->refreshCount;

    const ServedItem* table = server.ShownTable(pane);
    if (table == nullptr) {
        return snapshot;
    }
    snapshot.hasTable = true;
    snapshot.tableName = table->strings[0];
    for (uint32_t column = 0; column < table->columns; ++column) {
        snapshot.columns.push_back(ColumnView{table->columnTitles[column], table->columnWidths[column]});
    }
    for (uint32_t row = 0; row < table->rows; ++row) {
        std::vector<CellView> cells;
        for (uint32_t column = 0; column < table->columns; ++column) {
            CellView cell;
            cell.item = table->At(row, column);
            // A grid place without an item, or an item without a value, still yields a cell with
            // empty text, so that the later cells of the row stay under their own columns.
            if (const ServedItem* item = server.FindItem(cell.item)) {
                if (item->hasValue) {
                    cell.text = item->value.Display();
                }
                cell.colour = item->colour;
            }
            cells.push_back(cell);
        }
        snapshot.rows.push_back(std::move(cells));
    }
    return snapshot;
}

std::vector<unsigned> ColumnCharacters(const std::vector<ColumnView>& columns, unsigned available) {
    uint64_t totalPixels = 0;
    for (const ColumnView& column : columns) {
        totalPixels += column.width;
    }
    std::vector<unsigned> characters;
    for (const ColumnView& column : columns) {
        // Shares are rounded down: 100, 50 and 50 pixels in 41 characters give 20, 10 and 10, with
        // one left over. The 64-bit product keeps wide columns from overflowing.
        uint64_t share =
            totalPixels == 0 ? available / columns.size() : column.width * uint64_t{available} / totalPixels;
        // No column vanishes, so in a very narrow line the widths can add up to more than
        // `available`.
        characters.push_back(share == 0 ? 1 : static_cast<unsigned>(share));
    }
    return characters;
}

// Starts from the pixel shares, takes back what columns do not need and gives it to those that are
// short. With 100, 50 and 50 pixels, needs of 5, 20 and 12 and 40 available, the shares 20, 10, 10
// shrink to 5, 10, 10 with 15 spare. The first round adds 7 and 2, the second adds 3, and the
// result is 5, 20, 12.
std::vector<unsigned> FitColumns(const std::vector<ColumnView>& columns, const std::vector<unsigned>& needed,
                                 unsigned available) {
    std::vector<unsigned> widths = ColumnCharacters(columns, available);
    unsigned spare = 0;
    for (unsigned width : widths) {
        spare += width;
    }
    // The one-character minimum can push the sum past `available`; the test keeps the unsigned
    // subtraction from wrapping.
    spare = spare < available ? available - spare : 0; // what the shares' rounding left over
    for (size_t c = 0; c < widths.size(); ++c) {
        // Even an empty column keeps one character.
        unsigned need = std::max(needed[c], 1u);
        if (widths[c] > need) {
            spare += widths[c] - need;
            widths[c] = need;
        }
    }
    // Each round hands the spare room to the columns still short of their
    // need; a round that places nothing ends it.
    while (spare > 0) {
        uint64_t shortPixels = 0;
        for (size_t c = 0; c < widths.size(); ++c) {
            // The added 1 gives a column of zero pixels a weight too, so a zero sum means that no
            // column is short.
            shortPixels += widths[c] < needed[c] ? columns[c].width + 1 : 0;
        }
        if (shortPixels == 0) {
            break;
        }
        unsigned placed = 0;
        unsigned round = spare;
        for (size_t c = 0; c < widths.size() && placed < round; ++c) {
            if (widths[c] >= needed[c]) {
                continue;
            }
            // Rounding up to 1 lets every round place at least one character, so the loop ends.
            uint64_t share = std::max<uint64_t>(1, (columns[c].width + 1) * uint64_t{round} / shortPixels);
            // Growth stops at the column's own need and at what is left of this round.
            unsigned grow =
                static_cast<unsigned>(std::min<uint64_t>({share, needed[c] - widths[c], round - placed}));
            widths[c] += grow;
            placed += grow;
        }
        spare -= placed;
        if (placed == 0) {
            break;
        }
    }
    return widths;
}

std::string RenderPaneText(const PaneSnapshot& pane, const std::string& title, const PaneTextStyle& style) {
    std::string out = title + "\n";
    if (!pane.hasTable || pane.columns.empty()) {
        return out + kNotShown;
    }
    std::vector<unsigned> needed = NeededWidths(pane);
    // A line width of 0 leaves the columns at their full need, and nothing is cut.
    std::vector<unsigned> widths = needed;
    if (style.lineWidth != 0) {
        unsigned separators = static_cast<unsigned>(pane.columns.size() - 1);
        // The margin and one separator between neighbours come off first: 80 characters with 4
        // columns leave 75. A line too narrow for them gives 0 instead of wrapping.
        unsigned available =
            style.lineWidth > kMarginWidth + separators ? style.lineWidth - kMarginWidth - separators : 0;
        widths = FitColumns(pane.columns, needed, available);
    }

    out += kUnmarked;
    std::string rule = kUnmarked;
    for (size_t c = 0; c < pane.columns.size(); ++c) {
        if (c > 0) {
            out += kSeparator;
            rule += kSeparator;
        }
        out += Fit(pane.columns[c].title, widths[c], c + 1 == pane.columns.size());
        rule += std::string(widths[c], kRule);
    }
    out += "\n" + rule + "\n";

    for (size_t r = 0; r < pane.rows.size(); ++r) {
        const std::vector<CellView>& row = pane.rows[r];
        out += RowMarked(row) ? kMarked : kUnmarked;
        // Cells beyond the last column have no width and are left out.
        for (size_t c = 0; c < row.size() && c < widths.size(); ++c) {
            if (c > 0) {
                out += kSeparator;
            }
            std::string parameters;
            // Bold depends only on the earlier snapshot, so it appears even with style.colour off.
            if (Changed(style.changedSince, r, c, row[c].text)) {
                parameters = kBold;
            }
            if (style.colour && row[c].colour) {
                // Both styles share one sequence, as in "1;30;48;2;255;0;0".
                parameters += (parameters.empty() ? "" : ";") + ColourParameters(*row[c].colour);
            }
            // A highlighted last cell keeps its padding, so that the highlight spans its column.
            std::string cell = Fit(row[c].text, widths[c], c + 1 == row.size() && parameters.empty());
            // The sequences go round the fitted cell, so they do not count towards its width, and
            // the reset keeps the style out of the separator that follows.
            out += parameters.empty() ? cell : kEscapeStart + parameters + "m" + cell + kAnsiReset;
        }
        out += "\n";
    }
    return out;
}
