// The plug-in's proxies against the host's pane server: a table built through
// the proxies as the views build one, the server's state and log, and the
// callbacks in both directions.
#include "pane/tree_list_pane.h"
#include "pane_test_support.h"
#include "panes/pane_render.h"
#include "panes/pane_server.h"

#include <set>

namespace {

using namespace panetest;

constexpr uint32_t kPane = 0x00C0FFEE;
// Red is the low byte, as in a Windows COLORREF, so this is pure red.
constexpr int32_t kRunningColour = 0x0000FF;

// A view with its pane proxy, open for the pane callback.
struct TestView : RecordingView {
    CTreeListPaneC pane;
    const void* Context() const { return static_cast<const CSubscriberC*>(this); }
};

class PaneServerTest : public testing::Test {
protected:
    // The window must exist before its object can become the application's main window, and the
    // server must be installed before a proxy sends its first command. If creation fails, the
    // fatal assertion ends the setup and the test body does not run.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(window.Create(error)) << error;
        app.m_pMainWnd = window.Object().Address();
        server.Install(window);
        views.Open(&view);
    }

    // Builds a table of `titles` x `texts.size()` rows as a view does; returns the cells, row-major.
    std::vector<CPropertyC*> BuildTable(const std::vector<std::pair<const char*, uint32_t>>& columns,
                                        const std::vector<std::vector<const char*>>& texts) {
        // This one call accounts for two entries in the log test, RegisterCallback followed by
        // Attach.
        view.pane.Attach(kPane, view.Context(), 0);
        // The row count comes before the column count, matching the row-then-column order of
        // SetTableItem.
        CPropertyC* table = view.pane.CreateTable("", static_cast<uint32_t>(texts.size()),
                                                  static_cast<uint32_t>(columns.size()), 0);
        // The new table does not belong to the pane until AddItem, so emptying the pane here
        // removes older content and leaves the table usable.
        view.pane.RemoveAllItems();
        view.pane.AddItem(table);
        std::vector<CPropertyC*> cells(texts.size() * columns.size());
        for (uint32_t column = 0; column < columns.size(); ++column) {
            view.pane.SetColumnWidth(table, column, columns[column].second);
            view.pane.SetColumnTitle(table, column, columns[column].first);
            for (uint32_t row = 0; row < texts.size(); ++row) {
                CPropertyC* cell = view.pane.CreateItem("", "", nullptr, 0);
                view.pane.SetTableItem(table, cell, row, column);
                SetText(cell, texts[row][column]);
                // Cells are created column by column but stored by row: with three columns, row 1
                // of column 1 goes to index 1 * 3 + 1 = 4.
                cells[row * columns.size() + column] = cell;
            }
        }
        view.pane.Update(1);
        return cells;
    }

    void SetText(const CPropertyC* cell, const char* text) {
        CVariantC value;
        value.SetString(text);
        view.pane.SetItemValue(cell, value);
    }

    // Members are destroyed in reverse order: the view goes before the registry that lists it, and
    // the server before the window it is installed in. Keep that order when adding a member.
    TestApp app;
    MainWindow window;
    PaneServer server;
    OpenViews views;
    TestView view;
};

TEST_F(PaneServerTest, TableBuiltThroughTheProxiesRendersAsSent) {
    std::vector<CPropertyC*> cells =
        BuildTable({{"ID", 40}, {"Name", 120}, {"State", 80}}, {{"-", "-", "-"}, {"-", "-", "-"}});
    SetText(cells[0], "1");
    SetText(cells[1], "main_task");
    SetText(cells[2], "RUNNING");
    SetText(cells[3], "2");
    SetText(cells[4], "idle");
    SetText(cells[5], "READY");
    // Cells 0 to 2 form the first row and 3 to 5 the second, so one row is coloured and the other
    // reset. The coloured row is the one that the rendering marks with >.
    for (size_t column = 0; column < 3; ++column) {
        view.pane.SetItemColor(cells[column], kRunningColour);
        view.pane.ResetItemColor(cells[3 + column]);
    }
    view.pane.Refresh();

    const PaneSnapshot snapshot = SnapshotPane(server, kPane);
    ASSERT_TRUE(snapshot.hasTable);
    EXPECT_TRUE(snapshot.attached);
    EXPECT_EQ(snapshot.updateCount, 1u);
    EXPECT_EQ(snapshot.refreshCount, 1u);
    ASSERT_EQ(snapshot.columns.size(), 3u);
    EXPECT_EQ(snapshot.columns[1].title, "Name");
    EXPECT_EQ(snapshot.columns[1].width, 120u);
    ASSERT_EQ(snapshot.rows.size(), 2u);
    EXPECT_EQ(snapshot.rows[0][1].item, cells[1]->Handle());
    EXPECT_EQ(snapshot.rows[0][2].colour, std::optional<uint32_t>(kRunningColour));
    // A reset colour reads back as no value at all; a plain 0 would be the colour black.
    EXPECT_FALSE(snapshot.rows[1][2].colour.has_value());

    // Without a line width the pixel widths play no part: each column is as wide as its longest
    // text, so main_task gives Name nine characters.
    EXPECT_EQ(RenderPaneText(snapshot, "Tasks"), "Tasks\n"
                                                 "  ID Name      State\n"
                                                 "  -- --------- -------\n"
                                                 "> 1  main_task RUNNING\n"
                                                 "  2  idle      READY\n");
}

TEST_F(PaneServerTest, ItemHandlesAreFreshNonZeroAndDistinct) {
    std::vector<CPropertyC*> cells = BuildTable({{"A", 10}, {"B", 10}}, {{"a", "b"}, {"c", "d"}});
    std::set<uint32_t> handles;
    for (const CPropertyC* cell : cells) {
        EXPECT_NE(cell->Handle(), 0u);
        handles.insert(cell->Handle());
    }
    const ServedItem* table = server.ShownTable(kPane);
    ASSERT_NE(table, nullptr);
    handles.insert(table->handle);
    // The set drops duplicates, so five entries for four cells and one table prove that no two
    // items share a handle.
    EXPECT_EQ(handles.size(), cells.size() + 1);
    // Index 3 is row 1, column 1 of the two-by-two table, which was given d.
    EXPECT_EQ(server.FindItem(cells[3]->Handle())->value.Display(), "d");
}

TEST_F(PaneServerTest, LogsEveryCommandInOrderWithItsDecodedCells) {
    BuildTable({{"Only", 30}}, {{"x"}});
    std::vector<std::string> names;
    for (const CommandRecord& record : server.Log()) {
        names.push_back(record.name);
        EXPECT_TRUE(record.targetKnown) << record.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"RegisterCallback", "Attach", "CreateTable", "RemoveAllItems",
                                               "AddItem", "SetColumnWidth", "SetColumnTitle", "CreateItem",
                                               "SetTableItem", "SetItemValue", "Update"}));
    // Counted from 0, entry 6 of the list above is SetColumnTitle, and the title is its last cell.
    // A command added earlier in the build shifts this index.
    const CommandRecord& title = server.Log()[6];
    ASSERT_EQ(title.cells.size(), 3u);
    EXPECT_EQ(title.cells[2].string, "Only");
    EXPECT_EQ(server.FindPane(kPane)->callback,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&PaneCallback)));
    EXPECT_EQ(server.FindPane(kPane)->context, Address(view.Context()));
}

TEST_F(PaneServerTest, RefusesCellsOutsideTheTableAndUnknownCommands) {
    std::vector<CPropertyC*> cells = BuildTable({{"A", 10}}, {{"a"}});
    // The server knows the table by its handle alone, so the proxy is asked for its own object
    // with that handle, which SetTableItem needs.
    CPropertyC* table = view.pane.FindItem(server.ShownTable(kPane)->handle);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(view.pane.SetTableItem(table, cells[0], 0, 0));
    // Rows and columns count from 0, so in a table of one cell an index of 1 is the first one out
    // of range.
    EXPECT_FALSE(view.pane.SetTableItem(table, cells[0], 1, 0));
    EXPECT_FALSE(view.pane.SetTableItem(table, cells[0], 0, 1));
    EXPECT_FALSE(view.pane.SetTableItem(cells[0], cells[0], 0, 0)); // not a table

    ArgBlock block;
    block.handle = 0x1234;
    // Sent straight to the window instead of through a proxy. An unknown code is answered with 0
    // but still logged, under the name ? and with the handle read from the block.
    EXPECT_EQ(SendMessageA(window.Handle(), window.viewPoolMessage(), 599, reinterpret_cast<LPARAM>(&block)),
              0);
    EXPECT_STREQ(server.Log().back().name, "?");
    EXPECT_EQ(server.Log().back().target, 0x1234u);
    EXPECT_EQ(server.Handle(2036, Address(&block)), 0u); // an item it never created
    EXPECT_FALSE(server.Log().back().targetKnown);
    EXPECT_EQ(server.Handle(501, 0), 0u); // no block at all
}

TEST_F(PaneServerTest, CallsThePluginBackForSubscribersAndEvents) {
    std::vector<CPropertyC*> cells = BuildTable({{"A", 10}}, {{"a"}});
    // The server chooses the key and delivers it through the callback, so the view and the served
    // pane must both end up listing the same one.
    const uint32_t key = server.AddSubscriber(kPane);
    EXPECT_NE(key, 0u);
    EXPECT_EQ(view.Subscribers(), std::vector<uint32_t>{key});
    EXPECT_EQ(server.FindPane(kPane)->subscriberKeys, std::vector<uint32_t>{key});

    // The string value and the separate text differ so that the check on the event's text can tell
    // which of them arrived there.
    HostValue value = HostValue::Text("clicked");
    value.hasText = true;
    value.text = "with text";
    EXPECT_EQ(server.SendEvent(kPane, 6, cells[0]->Handle(), value), 1u);
    ASSERT_EQ(view.events.size(), 1u);
    EXPECT_EQ(view.events[0].code, 6u);
    EXPECT_EQ(view.events[0].itemHandle, cells[0]->Handle());
    EXPECT_EQ(view.events[0].type, kTypeString);
    EXPECT_EQ(view.events[0].text, "with text");

    view.answer = false;
    EXPECT_EQ(server.SendEvent(kPane, 7, 0, HostValue()), 0u);
    views.Close(&view);
    EXPECT_EQ(server.SendEvent(kPane, 6, 0, HostValue()), 0u);
    // A result of 0 cannot tell a refusal from a closed view, but the count can: the events with
    // codes 6 and 7 arrived, while the one sent after Close did not.
    EXPECT_EQ(view.events.size(), 2u);
    EXPECT_EQ(server.AddSubscriber(0xBAD), 0u); // a pane it does not serve
}

TEST_F(PaneServerTest, RefusedNotifyRestoresTheOriginalValue) {
    std::vector<CPropertyC*> cells = BuildTable({{"A", 10}}, {{"-"}});
    // Makes the current value differ from the first one, so that the final check can tell a return
    // to - from merely undoing the change to 9.
    SetText(cells[0], "5");
    const uint32_t first = server.AddSubscriber(kPane);
    const uint32_t second = server.AddSubscriber(kPane);
    std::vector<NotifyCommand> notified;
    // The handler holds references to locals of this test while the server lives on in the
    // fixture, so no notification may be sent once the body has ended.
    server.SetNotifyReply([&](const NotifyCommand& command) {
        notified.push_back(command);
        return command.key == first ? 0u : 1u;
    });
    // Drops the commands that built the table, leaving only what Notify sends for the comparison
    // of codes.
    server.ClearLog();

    CVariantC change;
    change.SetString("9");
    view.Notify(6, cells[0], change);

    std::vector<uint32_t> codes;
    for (const CommandRecord& record : server.Log()) {
        codes.push_back(record.code);
    }
    // Each 3000 is one subscriber being asked. The first answers 0, and 2037 and 2015 follow
    // before the second is asked; the second answers 1 and nothing follows. A refusal therefore
    // does not keep later subscribers from being notified.
    EXPECT_EQ(codes, (std::vector<uint32_t>{2036, 3000, 2037, 2015, 3000}));
    ASSERT_EQ(notified.size(), 2u);
    EXPECT_EQ(notified[0].key, first);
    EXPECT_EQ(notified[0].pane, kPane);
    EXPECT_EQ(notified[0].itemHandle, cells[0]->Handle());
    EXPECT_EQ(notified[0].value.Display(), "9");
    EXPECT_EQ(notified[1].key, second);
    EXPECT_EQ(SnapshotPane(server, kPane).rows[0][0].text, "-");
}

TEST_F(PaneServerTest, DetachThenAttachAgainStartsThePaneOver) {
    BuildTable({{"A", 10}}, {{"a"}});
    view.pane.Detach(view.Context());
    // This pointer is used again after the second Attach: the server resets the existing entry in
    // place instead of adding another, which the final count of one pane confirms.
    const ServedPane* served = server.FindPane(kPane);
    ASSERT_NE(served, nullptr);
    EXPECT_FALSE(served->attached);
    EXPECT_EQ(served->detachContext, Address(view.Context()));

    view.pane.Attach(kPane, view.Context(), 0);
    EXPECT_TRUE(served->attached);
    // Building the table had raised this to 1, so 0 shows that attaching again clears the old
    // counts along with the table.
    EXPECT_EQ(served->updateCount, 0u);
    EXPECT_FALSE(SnapshotPane(server, kPane).hasTable);
    EXPECT_EQ(RenderPaneText(SnapshotPane(server, kPane), "T"),
              "T\n  (not shown: no kernel found on the target)\n");
    EXPECT_EQ(server.Panes().size(), 1u);
}

TEST(HostValueDisplay, FormatsEachTypeFromItsBytes) {
    struct Case {
        int32_t type;
        uint64_t bytes;
        const char* text;
        const char* shown;
    };
    // Each type reads only its own width from the eight bytes: 0x1FF as an unsigned char gives
    // 255, and 0xFFFE as a short gives -2. A non-empty text wins over the bytes, so 7 with seven
    // shows seven, and the unknown type 99 without a text shows nothing.
    const Case cases[] = {
        {panewire::kNone, 5, "", ""},
        {panewire::kBool, 1, "", "true"},
        {panewire::kChar, 0xFF, "", "-1"},
        {panewire::kUChar, 0x1FF, "", "255"},
        {panewire::kShort, 0xFFFE, "", "-2"},
        {panewire::kUShort, 0x1FFFE, "", "65534"},
        {panewire::kInt, 0xFFFFFFFF, "", "-1"},
        {panewire::kULong, 0x1FFFFFFFFull, "", "4294967295"},
        {panewire::kInt64, 0xFFFFFFFFFFFFFFFFull, "", "-1"},
        {panewire::kUInt64, 0x100000000ull, "", "4294967296"},
        {panewire::kFloat, 0x3FC00000, "", "1.5"},
        {panewire::kDouble, 0x4004000000000000ull, "", "2.5"},
        {panewire::kULong, 7, "seven", "seven"},
        {99, 7, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " text " << c.text);
        HostValue value;
        value.type = c.type;
        PutLe(value.bytes.data(), 0, c.bytes, 8);
        value.text = c.text;
        EXPECT_EQ(value.Display(), c.shown);
    }
}

} // namespace
