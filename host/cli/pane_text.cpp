/*
 * Lays out a pane as text columns. RenderPaneTable measures the longest text in each column,
 * FitColumns turns those lengths and the pixel widths into character widths, and Fit pads or cuts
 * each cell to match. ColumnCharacters gives the proportional split that FitColumns starts from.
 */
#include "pane_text.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr char kMarked[] = "> ";
constexpr char kUnmarked[] = "  ";
// Must equal the length of kMarked and kUnmarked.
constexpr unsigned kMarginWidth = 2;
constexpr char kSeparator = ' ';
constexpr char kCutMark = '~';
constexpr char kNotShown[] = "  (not shown: no kernel found on the target yet)\n";
constexpr char kAnsiReset[] = "\x1b[0m";

// Colours arrive as 0x00BBGGRR.
constexpr unsigned kRedShift = 0;
constexpr unsigned kGreenShift = 8;
constexpr unsigned kBlueShift = 16;
constexpr unsigned kChannelMask = 0xFF;

std::string AnsiBackground(uint32_t colour) {
    // The longest sequence takes 22 characters and the terminator. Colour 0x000080FF gives
    // 255;128;0.
    char escape[32];
    std::snprintf(escape, sizeof escape, "\x1b[30;48;2;%u;%u;%um", (colour >> kRedShift) & kChannelMask,
                  (colour >> kGreenShift) & kChannelMask, (colour >> kBlueShift) & kChannelMask);
    return escape;
}

// `text` in `width` characters: padded (unless it ends the line), or cut with a mark.
std::string Fit(const std::string& text, unsigned width, bool endsLine) {
    if (text.size() <= width) {
        return endsLine ? text : text + std::string(width - text.size(), ' ');
    }
    // `width` must be at least 1, or the subtraction wraps; FitColumns guarantees that. "abcdef"
    // in 4 becomes "abc~".
    return text.substr(0, width - 1) + kCutMark;
}

// One coloured cell marks the whole row, which keeps it visible without ANSI colours.
bool RowMarked(const std::vector<CellView>& row) {
    for (const CellView& cell : row) {
        if (cell.colour) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<unsigned> ColumnCharacters(const std::vector<ColumnView>& columns, unsigned available) {
    uint64_t totalPixels = 0;
    for (const ColumnView& column : columns) {
        totalPixels += column.width;
    }
    std::vector<unsigned> characters;
    for (const ColumnView& column : columns) {
        uint64_t share =
            totalPixels == 0 ? available / columns.size() : column.width * uint64_t{available} / totalPixels;
        // Shares round down: 100, 50 and 50 pixels in 41 characters give 20, 10 and 10. The
        // minimum of 1 can push the sum above `available`.
        characters.push_back(share == 0 ? 1 : static_cast<unsigned>(share));
    }
    return characters;
}

std::vector<unsigned> FitColumns(const std::vector<ColumnView>& columns, const std::vector<unsigned>& needed,
                                 unsigned available) {
    // Two equal columns needing 4 and 20 in 20 characters start at 10 each; the first gives up 6
    // and they end at 4 and 16.
    std::vector<unsigned> widths = ColumnCharacters(columns, available);
    unsigned spare = 0;
    for (unsigned width : widths) {
        spare += width;
    }
    // The comparison prevents a wrap when the minimum widths already exceed `available`.
    spare = spare < available ? available - spare : 0; // what the shares' rounding left over
    for (size_t c = 0; c < widths.size(); ++c) {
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
            // The added 1 lets a column of zero pixels take part.
            shortPixels += widths[c] < needed[c] ? columns[c].width + 1 : 0;
        }
        if (shortPixels == 0) {
            break;
        }
        unsigned placed = 0;
        // Shares are computed from the amount at the start of the round, so earlier columns don't
        // shrink later ones' shares.
        unsigned round = spare;
        for (size_t c = 0; c < widths.size() && placed < round; ++c) {
            if (widths[c] >= needed[c]) {
                continue;
            }
            // At least 1, so that rounding down can't stall the loop; the minimum below caps it at
            // the column's need and the room left.
            uint64_t share = std::max<uint64_t>(1, (columns[c].width + 1) * uint64_t{round} / shortPixels);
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

std::string RenderPaneTable(const PaneSnapshot& pane, const std::string& title, const TextStyle& style) {
    std::string out = title + "\n";
    if (!pane.hasTable || pane.columns.empty()) {
        return out + kNotShown;
    }
    unsigned separators = static_cast<unsigned>(pane.columns.size() - 1);
    unsigned available =
        style.lineWidth > kMarginWidth + separators ? style.lineWidth - kMarginWidth - separators : 0;
    std::vector<unsigned> needed;
    for (size_t c = 0; c < pane.columns.size(); ++c) {
        size_t widest = pane.columns[c].title.size();
        for (const std::vector<CellView>& row : pane.rows) {
            // A row may have fewer cells than there are columns.
            widest = c < row.size() ? std::max(widest, row[c].text.size()) : widest;
        }
        needed.push_back(static_cast<unsigned>(widest));
    }
    std::vector<unsigned> widths = FitColumns(pane.columns, needed, available);

    out += kUnmarked;
    std::string rule = kUnmarked;
    for (size_t c = 0; c < pane.columns.size(); ++c) {
        if (c > 0) {
            out += kSeparator;
            rule += kSeparator;
        }
        out += Fit(pane.columns[c].title, widths[c], c + 1 == pane.columns.size());
        rule += std::string(widths[c], '-');
    }
    out += "\n" + rule + "\n";

    for (const std::vector<CellView>& row : pane.rows) {
        out += RowMarked(row) ? kMarked : kUnmarked;
        for (size_t c = 0; c < row.size() && c < widths.size(); ++c) {
            if (c > 0) {
                out += kSeparator;
            }
            // With ANSI on, the last cell is padded too, so its background fills the column.
            std::string cell = Fit(row[c].text, widths[c], c + 1 == row.size() && !style.ansi);
            if (style.ansi && row[c].colour) {
                cell = AnsiBackground(*row[c].colour) + cell + kAnsiReset;
            }
            out += cell;
        }
        out += "\n";
    }
    return out;
}
