/*
 * Reads a printed pane back into a table, taking the columns' places from the rule of dashes.
 * ParsePaneText finds the first such rule and cuts the title line above it and the rows below it
 * at the same places. TaskRows then looks its columns up by title and keeps the rows that have a
 * decimal id. A missing column gives empty texts and no error.
 */
#include "monitor_text.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// The characters before the first column, where a row's '>' mark stands.
constexpr size_t kMargin = 2;

std::string Trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
        return "";
    }
    return text.substr(start, text.find_last_not_of(' ') + 1 - start);
}

// The title has to match exactly; -1 stands for none, which Cell turns into an empty text.
int Column(const PaneTable& table, const char* title) {
    for (size_t c = 0; c < table.titles.size(); ++c) {
        if (table.titles[c] == title) {
            return static_cast<int>(c);
        }
    }
    return -1;
}

std::string Cell(const std::vector<std::string>& row, int column) {
    return column >= 0 && static_cast<size_t>(column) < row.size() ? row[column] : "";
}

} // namespace

PaneTable ParsePaneText(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    PaneTable table;
    // Starts at the second line, because the titles are read from the line above the rule.
    for (size_t rule = 1; rule < lines.size(); ++rule) {
        const std::string& dashes = lines[rule];
        // Past the margin a rule has only dashes and spaces. A line of spaces alone would pass
        // that check too, so at least one dash is asked for.
        if (dashes.size() <= kMargin || dashes.find_first_not_of("- ", kMargin) != std::string::npos ||
            dashes.find('-') == std::string::npos) {
            continue;
        }
        // Each run of dashes spans its column.
        std::vector<std::pair<size_t, size_t>> spans;
        // For "  --  ----" the spans are start 2, length 2 and start 6, length 4.
        for (size_t at = dashes.find('-'); at != std::string::npos; at = dashes.find('-', at)) {
            size_t end = dashes.find(' ', at);
            end = end == std::string::npos ? dashes.size() : end;
            spans.emplace_back(at, end - at);
            at = end;
        }
        auto cells = [&spans](const std::string& line) {
            std::vector<std::string> cut;
            for (size_t i = 0; i < spans.size(); ++i) {
                // The last cell runs to the end of its line, so text longer than its dashes is
                // kept whole; the others end with their dashes. A line that stops before a column
                // gives an empty cell, where substr could throw.
                size_t length = i + 1 == spans.size() ? std::string::npos : spans[i].second;
                cut.push_back(spans[i].first < line.size() ? Trimmed(line.substr(spans[i].first, length))
                                                           : "");
            }
            return cut;
        };
        table.titles = cells(lines[rule - 1]);
        // A line of two characters or fewer, such as an empty one, ends the table.
        for (size_t row = rule + 1; row < lines.size() && lines[row].size() > kMargin; ++row) {
            table.rows.push_back(cells(lines[row]));
            table.marked.push_back(lines[row][0] == '>');
        }
        break;
    }
    return table;
}

std::vector<TaskRow> TaskRows(const std::string& text) {
    PaneTable table = ParsePaneText(text);
    int id = Column(table, "ID");
    std::vector<TaskRow> rows;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<std::string>& cells = table.rows[r];
        std::string number = Cell(cells, id);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        TaskRow row;
        row.id = static_cast<uint32_t>(std::strtoul(number.c_str(), nullptr, 10));
        row.name = Cell(cells, Column(table, "Task"));
        row.status = Cell(cells, Column(table, "Status"));
        row.cause = Cell(cells, Column(table, "Waiting Cause"));
        row.stackPointer = Cell(cells, Column(table, "Stack Pointer"));
        row.stackBase = Cell(cells, Column(table, "Stack Base"));
        // The marks run parallel to the table's rows, so the index is r and not the number of rows
        // kept so far.
        row.marked = table.marked[r];
        rows.push_back(row);
    }
    return rows;
}

// Lowercase hex without a prefix: task 28 is "1c". Eight digits are the most an id can take.
std::string ThreadHex(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", id);
    return text;
}
