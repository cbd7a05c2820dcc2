// The server's dashboard: on a terminal each stop is drawn in place over the
// last, fitted to the terminal, the changed cells in bold; off a terminal
// the stops follow one another, plain.
#include "dashboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// What the dashboard wrote, through a memory stream.
class Written {
public:
    Written() : file_(open_memstream(&data_, &size_)) {}
    ~Written() {
        std::fclose(file_);
        std::free(data_);
    }
    FILE* File() { return file_; }
    std::string Text() {
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
};

DashboardPane Pane(const std::string& count) {
    PaneSnapshot snapshot;
    snapshot.attached = snapshot.hasTable = true;
    snapshot.columns = {{"ID", 30}, {"Count", 60}};
    snapshot.rows = {{{1, "1", {}}, {1, count, {}}}, {{1, "2", {}}, {1, "0", {}}}};
    return {"Semaphore", snapshot};
}

TEST(Dashboard, OnATerminalEachStopIsDrawnInPlaceWithTheChangesInBold) {
    Terminal terminal;
    terminal.isTerminal = true;
    terminal.columns = 40;
    terminal.rows = 7; // the second row of the pane is cut
    Written out;
    Dashboard dashboard(out.File(), terminal);
    dashboard.Show("stop 1", {Pane("3")}, {});
    const std::string first = out.Text();
    dashboard.Show("stop 2", {Pane("4")}, {});
    const std::string second = out.Text().substr(first.size());

    EXPECT_EQ(first.rfind("\x1b[H\x1b[2J######## stop 1 ########", 0), 0u) << first;
    EXPECT_EQ(second.rfind("\x1b[H######## stop 2 ########", 0), 0u) << second;
    for (const std::string& frame : {first, second}) {
        EXPECT_EQ(std::count(frame.begin(), frame.end(), '\n'), 6)
            << "one line fewer than the screen: " << frame;
    }
    EXPECT_EQ(first.find("\x1b[1m"), std::string::npos);
    EXPECT_NE(second.find("\x1b[1m4"), std::string::npos) << second;
}

TEST(Dashboard, OffATerminalTheStopsFollowOneAnotherPlain) {
    Written out;
    Dashboard dashboard(out.File(), Terminal{});
    dashboard.Show("stop 1", {Pane("3")}, {"a note"});
    dashboard.Show("stop 2", {Pane("4")}, {});
    const std::string text = out.Text();
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.rfind("\n######## stop 1 ########\n\n== Semaphore ==\n", 0), 0u) << text;
    EXPECT_NE(text.find("a note\n\n######## stop 2 ########\n"), std::string::npos) << text;
}

} // namespace
