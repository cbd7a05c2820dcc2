#include "pane_render.h"

#include <algorithm>

namespace {

constexpr char kColumnSeparator[] = " | ";

// Appends one line of padded columns, without trailing blanks.
void AppendLine(std::string& out, const std::vector<std::string>& texts, const std::vector<size_t>& widths) {
    std::string line;
    for (size_t column = 0; column < texts.size(); ++column) {
        if (column != 0) {
            line += kColumnSeparator;
        }
        line += texts[column];
        line.append(widths[column] - texts[column].size(), ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
}

} // namespace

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

std::string RenderPaneText(const PaneSnapshot& snapshot, const std::string& title) {
    std::string out = title + '\n';
    if (!snapshot.hasTable) {
        out += "(no table)\n";
        return out;
    }
    std::vector<std::string> titles;
    std::vector<size_t> widths;
    for (const ColumnView& column : snapshot.columns) {
        titles.push_back(column.title);
        widths.push_back(column.title.size());
    }
    for (const std::vector<CellView>& row : snapshot.rows) {
        for (size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].text.size());
        }
    }
    AppendLine(out, titles, widths);
    for (const std::vector<CellView>& row : snapshot.rows) {
        std::vector<std::string> texts;
        for (const CellView& cell : row) {
            texts.push_back(cell.text);
        }
        AppendLine(out, texts, widths);
    }
    return out;
}
