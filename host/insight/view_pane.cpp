#include "view_pane.h"

namespace {
// The character width the stand-in host's pane font has, so that host views
// share the line with the plug-in's panes as their columns ask.
constexpr uint32_t kCharacterPixels = 7;
constexpr uint64_t kPercent = 100;
} // namespace

PaneSnapshot HostViewTable(const std::vector<HostColumn>& columns) {
    PaneSnapshot pane;
    pane.attached = true;
    pane.hasTable = true;
    for (const HostColumn& column : columns) {
        pane.columns.push_back(ColumnView{column.title, column.characters * kCharacterPixels});
    }
    return pane;
}

void AddRow(PaneSnapshot& pane, const std::vector<std::string>& texts, std::optional<uint32_t> colour) {
    std::vector<CellView> row;
    for (const std::string& text : texts) {
        CellView cell;
        cell.text = text;
        cell.colour = colour;
        row.push_back(cell);
    }
    pane.rows.push_back(std::move(row));
}

std::string BytesOf(uint32_t bytes, uint32_t size) {
    uint64_t percent = size == 0 ? 0 : bytes * kPercent / size;
    return std::to_string(bytes) + " Bytes (" + std::to_string(percent) + "%)";
}
