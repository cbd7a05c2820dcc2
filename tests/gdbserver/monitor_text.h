// Reading a pane as the server prints it (a title line, column titles, a rule
// of dashes under each column, then one line per row), for tests that check
// what the server says against what the pane shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PaneTable {
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> rows; // trimmed cell texts
    std::vector<bool> marked;                   // the row's '>' mark
};
// The first table in `text`; empty when there is none.
PaneTable ParsePaneText(const std::string& text);

struct TaskRow {
    uint32_t id = 0;
    std::string name;
    std::string status;
    std::string cause;
    std::string stackPointer;
    std::string stackBase;
    bool marked = false;
};
// The task rows of a Tasks pane's text.
std::vector<TaskRow> TaskRows(const std::string& text);

// A thread id as the protocol writes it.
std::string ThreadHex(uint32_t id);
