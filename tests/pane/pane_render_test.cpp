// The one text rendering of a pane: column shares of the line, cuts, the
// marked running row, colours and the emphasis of changed cells.
#include "panes/pane_render.h"

#include <gtest/gtest.h>

namespace {

PaneSnapshot TwoColumnPane() {
    PaneSnapshot pane;
    pane.hasTable = true;
    pane.columns = {{"ID", 28}, {"Name", 84}};
    CellView running{1, "MainTask", 0xA0B48C};
    pane.rows = {{{1, "1", 0xA0B48C}, running},
                 {{2, "2", std::nullopt}, {3, "AVeryLongTaskNameIndeed", std::nullopt}}};
    return pane;
}

TEST(PaneText, ColumnsTakeTheirShareOfThePixelWidth) {
    EXPECT_EQ(ColumnCharacters({{"a", 28}, {"b", 84}}, 16), (std::vector<unsigned>{4, 12}));
    EXPECT_EQ(ColumnCharacters({{"a", 1}, {"b", 1000}}, 10), (std::vector<unsigned>{1, 9}));
    EXPECT_EQ(ColumnCharacters({{"a", 0}, {"b", 0}}, 10), (std::vector<unsigned>{5, 5}));
}

TEST(PaneText, RoomAColumnDoesNotNeedGoesToColumnsThatWouldBeCut) {
    std::vector<ColumnView> columns{{"a", 28}, {"b", 84}, {"c", 28}};
    struct Case {
        std::vector<unsigned> needed;
        std::vector<unsigned> widths;
    } cases[] = {
        {{2, 23, 3}, {2, 11, 3}},  // the room "a" and the rounding leave go to "b"
        {{2, 5, 3}, {2, 5, 3}},    // nobody is short: every column as wide as its text
        {{10, 20, 10}, {4, 9, 3}}, // everybody is short: the shares, and the rounding's leftover
        {{0, 30, 10}, {1, 11, 4}}, // an empty column keeps one character; the rest by pixels
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitColumns(columns, c.needed, 16), c.widths) << c.needed[0] << "," << c.needed[1];
    }
}

TEST(PaneText, RowsAreAlignedCutAndTheHighlightedRowMarked) {
    PaneTextStyle style;
    style.lineWidth = 2 + 1 + 16; // margin, separator, 16 characters of columns
    // "ID" needs 2 of its 4 characters; "Name" takes the other two.
    EXPECT_EQ(RenderPaneText(TwoColumnPane(), "Tasks", style), "Tasks\n"
                                                               "  ID Name\n"
                                                               "  -- --------------\n"
                                                               "> 1  MainTask\n"
                                                               "  2  AVeryLongTask~\n");
}

TEST(PaneText, AnsiColoursOnlyTheHighlightedCells) {
    PaneTextStyle style;
    style.lineWidth = 19;
    style.colour = true;
    std::string text = RenderPaneText(TwoColumnPane(), "Tasks", style);
    EXPECT_NE(text.find("\x1b[30;48;2;140;180;160m1 \x1b[0m"), std::string::npos) << text;
    EXPECT_EQ(text.find("\x1b[30;48;2;140;180;160m2"), std::string::npos) << text;
    style.colour = false;
    EXPECT_EQ(RenderPaneText(TwoColumnPane(), "Tasks", style).find('\x1b'), std::string::npos);
}

TEST(PaneText, WithoutALineWidthEveryTextIsWhole) {
    EXPECT_EQ(RenderPaneText(TwoColumnPane(), "Tasks"), "Tasks\n"
                                                        "  ID Name\n"
                                                        "  -- -----------------------\n"
                                                        "> 1  MainTask\n"
                                                        "  2  AVeryLongTaskNameIndeed\n");
}

TEST(PaneText, CellsThatChangedSinceAnEarlierSnapshotAreBold) {
    PaneSnapshot before = TwoColumnPane();
    PaneSnapshot now = TwoColumnPane();
    now.rows[1][1].text = "Renamed";
    now.rows.push_back({{4, "3", std::nullopt}, {5, "New", std::nullopt}});
    PaneTextStyle style;
    style.changedSince = &before;
    EXPECT_EQ(RenderPaneText(now, "Tasks", style), "Tasks\n"
                                                   "  ID Name\n"
                                                   "  -- --------\n"
                                                   "> 1  MainTask\n"
                                                   "  2  \x1b[1mRenamed \x1b[0m\n"
                                                   "  \x1b[1m3 \x1b[0m \x1b[1mNew     \x1b[0m\n");
    // Bold and colour together in one sequence; nothing is bold after a pane without table.
    style.colour = true;
    now.rows[0][0].text = "9";
    EXPECT_NE(RenderPaneText(now, "Tasks", style).find("\x1b[1;30;48;2;140;180;160m9 \x1b[0m"),
              std::string::npos);
    PaneSnapshot empty;
    style.changedSince = &empty;
    style.colour = false;
    EXPECT_EQ(RenderPaneText(now, "Tasks", style).find('\x1b'), std::string::npos);
}

TEST(PaneText, ControlCharactersOfTheTargetsTextsCannotReachTheTerminal) {
    PaneSnapshot pane = TwoColumnPane();
    pane.columns[1].title = "Na\tme";
    pane.rows[1][1].text = "\x1b]0;owned\x07\r\x7f\xe9";
    EXPECT_EQ(RenderPaneText(pane, "Tasks"), "Tasks\n"
                                             "  ID Na?me\n"
                                             "  -- -------------\n"
                                             "> 1  MainTask\n"
                                             "  2  ?]0;owned???\xe9\n");
}

TEST(PaneText, APaneWithoutTableSaysSo) {
    PaneSnapshot pane;
    EXPECT_NE(RenderPaneText(pane, "System", PaneTextStyle{}).find("not shown"), std::string::npos);
}

} // namespace
