// The plug-in as the host's menu drives it: registration, the menu tree, the
// view callbacks' codes, opening before the kernel exists, events through the
// pane callback, and the teardown at unload.
#include "loaded_plugin.h"

#include "simulated/sample_target.h"

#include <algorithm>

namespace {

// Drives a loaded plug-in from the host's side and judges it by its return codes, the commands the
// server logged and the rows read back from its tables. kMenuLabels gives the order that
// registrations and menu entries must both follow. The fixture joins the plug-in to a sample
// target; the two tests that need another target at load build their own. Moving the target and
// telling the plug-in of the stop are separate steps, so a test can look at stale rows in between.
const std::vector<std::string> kMenuLabels = {"&Tasks",   "&Semaphore",   "&Event Flag",     "&Data Queue",
                                              "&MailBox", "Memory &Pool", "&Cyclic Handler", "S&ystem"};

// std::count returns a signed type, so the cast lets the result be compared with unsigned
// literals. A name that does not occur gives 0, which several checks rely on.
size_t Count(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

// googletest constructs a new fixture object for each test, so the sample's position and the host
// session start afresh. The constructor reports no load failure, which is why the tests assert
// Ready() first.
class ViewLifecycle : public ::testing::Test {
protected:
    ViewLifecycle() : plugin(&sample.Services()) {}

    // The sample moves before the plug-in hears of the stop; in the other order the refresh would
    // read the old data. A failed assertion returns only from this helper, not from the calling
    // test.
    void Stop(unsigned stop) {
        std::string error;
        ASSERT_TRUE(sample.NextStop(stop, error)) << error;
        plugin.Session().TargetStop();
    }
    // Gives null for a label that is not found, so that a caller can assert on it. The labels from
    // kMenuLabels keep their ampersands here, while Open is also called with names that have none.
    ViewCallbackFn Callback(const std::string& label) {
        const RegisteredView* view = plugin.Session().FindView(label);
        return view == nullptr ? nullptr : view->callback;
    }

    // Declared before the plug-in because members are constructed in this order and destroyed in
    // reverse: the services handed to the plug-in must exist first and outlive it.
    SampleTarget sample;
    LoadedPlugin plugin;
};

TEST_F(ViewLifecycle, RegistrationSendsTheProviderFirstThenEveryLabelInMenuOrder) {
    ASSERT_TRUE(plugin.Ready());
    // Provider and views are recorded in one sequence, so a single comparison of nine entries also
    // proves that the provider came before the first label.
    std::vector<std::string> expected = {"provider"};
    expected.insert(expected.end(), kMenuLabels.begin(), kMenuLabels.end());
    EXPECT_EQ(plugin.Session().Registrations().Order(), expected);

    const std::vector<MenuItem> menu = plugin.Session().RequestMenu();
    // The size checks are fatal because the lines after them index into the vectors.
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].label, "OS Support");
    ASSERT_EQ(menu[0].children.size(), 1u);
    const MenuItem& plugin_menu = menu[0].children[0];
    EXPECT_EQ(plugin_menu.label, "&CorvaneLite");
    ASSERT_EQ(plugin_menu.children.size(), kMenuLabels.size());
    const std::vector<RegisteredView>& views = plugin.Session().Registrations().Views();
    ASSERT_EQ(views.size(), kMenuLabels.size());
    for (size_t i = 0; i < kMenuLabels.size(); ++i) {
        const MenuItem& entry = plugin_menu.children[i];
        EXPECT_EQ(entry.label, kMenuLabels[i]);
        EXPECT_TRUE(entry.children.empty()) << entry.label;
        // The menu entry and the registration share one label text.
        EXPECT_EQ(entry.labelAddress, views[i].labelAddress) << entry.label;
    }
}

TEST_F(ViewLifecycle, MenuIsBuiltOnceAndAnyOtherArgumentGivesNull) {
    ASSERT_TRUE(plugin.Ready());
    // Calling the provider directly shows its raw answers. Argument 1 is tried before and after
    // the first build, so a root that is already cached must not leak out for it. RequestMenu has
    // to reach the same node instead of building a second tree.
    MenuProviderFn provider = plugin.Session().Registrations().Provider();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider(1), 0u) << "before the tree exists";
    const uint32_t root = provider(0);
    EXPECT_NE(root, 0u);
    EXPECT_EQ(provider(0), root);
    EXPECT_EQ(provider(1), 0u) << "after the tree exists";
    EXPECT_EQ(plugin.Session().RequestMenu()[0].nodeAddress, root);
}

TEST_F(ViewLifecycle, CodeTwoAnswersOneFromEveryCallbackWithOrWithoutAnOpenView) {
    ASSERT_TRUE(plugin.Ready());
    WindowObject pane;
    // No view is open in this loop, yet code 2 must already give 1; the 0 for codes 3 and 7 shows
    // that 1 is not a blanket answer. The open case needs its own loop because each view opened
    // there stays open.
    for (const std::string& label : kMenuLabels) {
        ViewCallbackFn callback = Callback(label);
        ASSERT_NE(callback, nullptr) << label;
        EXPECT_EQ(callback(2, pane.Address()), 1u) << label << " closed";
        EXPECT_EQ(callback(3, pane.Address()), 0u) << label;
        EXPECT_EQ(callback(7, pane.Address()), 0u) << label;
    }
    for (const std::string& label : kMenuLabels) {
        HostPane* opened = plugin.Open(label);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->callback(2, opened->object.Address()), 1u) << label << " open";
    }
}

TEST_F(ViewLifecycle, ClosedViewIgnoresStopsAndCloses) {
    ASSERT_TRUE(plugin.Ready());
    WindowObject pane;
    // Emptied so that the last check covers just the calls below. Any command at all, even to
    // another pane, would then fail it.
    plugin.Server().ClearLog();
    for (const std::string& label : kMenuLabels) {
        EXPECT_EQ(Callback(label)(6, pane.Address()), 0u) << label;
        EXPECT_EQ(Callback(label)(1, pane.Address()), 0u) << label;
        EXPECT_EQ(Callback(label)(5, pane.Address()), 0u) << label;
    }
    EXPECT_TRUE(plugin.Server().Log().empty());
}

TEST_F(ViewLifecycle, CodeOneThenFiveDestroysTheViewOnce) {
    ASSERT_TRUE(plugin.Ready());
    for (const std::string& label : kMenuLabels) {
        HostPane* pane = plugin.Open(label);
        ASSERT_NE(pane, nullptr);
        // The server keeps the pane's record after the close and only its attached flag changes,
        // so both lookups can be dereferenced.
        EXPECT_TRUE(plugin.Server().FindPane(pane->Address())->attached) << label;
        EXPECT_EQ(pane->callback(1, pane->object.Address()), 0u);
        EXPECT_EQ(pane->callback(5, pane->object.Address()), 0u);
        // Codes 1 and 5 together must yield a single Detach: once the view is destroyed, the other
        // code has to find nothing left to close.
        EXPECT_EQ(Count(plugin.CommandsFor(pane), "Detach"), 1u) << label;
        EXPECT_FALSE(plugin.Server().FindPane(pane->Address())->attached) << label;
        // A stop after the close reaches no view.
        const size_t commands = plugin.CommandsFor(pane).size();
        EXPECT_EQ(pane->callback(6, pane->object.Address()), 0u);
        EXPECT_EQ(plugin.CommandsFor(pane).size(), commands) << label;
    }
}

TEST_F(ViewLifecycle, ReopeningAnOpenViewDetachesTheOldOneFirst) {
    ASSERT_TRUE(plugin.Ready());
    HostPane* pane = plugin.Open("Tasks");
    ASSERT_NE(pane, nullptr);
    plugin.Server().ClearLog();
    // Code 4 opens a view, here on a pane that already has one. Detach at index 0, once, with one
    // Attach means that the old view is gone before the new one attaches. No stop follows, so the
    // rows show that opening alone fills the table.
    EXPECT_EQ(pane->callback(4, pane->object.Address()), 0u);
    const std::vector<std::string> commands = plugin.CommandsFor(pane);
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "Detach");
    EXPECT_EQ(Count(commands, "Detach"), 1u);
    EXPECT_EQ(Count(commands, "Attach"), 1u);
    EXPECT_EQ(plugin.Rows(pane).size(), 15u);
    EXPECT_EQ(plugin.Rows(pane)[0][4], "RUNNING");
}

TEST_F(ViewLifecycle, UnloadDestroysSystemFirstAndTasksLast) {
    ASSERT_TRUE(plugin.Ready());
    // The panes are not opened in menu order, where Semaphore stands before MailBox. The expected
    // teardown is the reverse of this opening order, not of the menu.
    HostPane* tasks = plugin.Open("Tasks");
    HostPane* mailboxes = plugin.Open("MailBox");
    HostPane* semaphores = plugin.Open("Semaphore");
    HostPane* system = plugin.Open("System");
    plugin.Server().ClearLog();
    plugin.Library().Unload();
    // A library that is still mapped has run no teardown, so there is no order to check. It is
    // loaded again before the skip so that the fixture ends with a loaded plug-in, as it began.
    if (LoadedPlugin::StillMapped()) {
        std::string error;
        ASSERT_TRUE(plugin.Library().Load(CORVANE_PLUGIN_PATH, error)) << error;
        GTEST_SKIP() << "this build of the plug-in cannot be unloaded (unique symbols), so ExitInstance "
                        "does not run at unload";
    }

    // The target of a Detach record is the pane's address, so these records alone give the order
    // of destruction; other commands are passed over.
    std::vector<uint32_t> detached;
    for (const CommandRecord& record : plugin.Server().Log()) {
        if (std::string(record.name) == "Detach") {
            detached.push_back(record.target);
        }
    }
    EXPECT_EQ(detached, (std::vector<uint32_t>{system->Address(), semaphores->Address(), mailboxes->Address(),
                                               tasks->Address()}));
}

TEST_F(ViewLifecycle, TargetStopRefreshesEveryShownViewAndAnUnchangedTargetSendsTheSameValues) {
    ASSERT_TRUE(plugin.Ready());
    HostPane* semaphores = plugin.Open("Semaphore");
    HostPane* system = plugin.Open("System");
    const std::vector<RowTexts> before = plugin.Rows(semaphores);

    plugin.Server().ClearLog();
    plugin.Session().TargetStop();
    const std::vector<std::string> commands = plugin.CommandsFor(semaphores);
    // Four semaphores in five columns make 20 values, each sent again although none has changed.
    EXPECT_EQ(Count(commands, "SetItemValue"), 4u * 5u);
    ASSERT_FALSE(commands.empty());
    // Refresh has to follow the last value. Update belongs to the first showing of a view, so a
    // later stop must not send it.
    EXPECT_EQ(commands.back(), "Refresh");
    EXPECT_EQ(Count(commands, "Refresh"), 1u);
    EXPECT_EQ(Count(commands, "Update"), 0u);
    EXPECT_EQ(Count(commands, "CreateItem"), 0u) << "the table is built once";
    EXPECT_EQ(plugin.Rows(semaphores), before);
    // The system view sets its five values, not its labels again.
    EXPECT_EQ(Count(plugin.CommandsFor(system), "SetItemValue"), 5u);
}

TEST_F(ViewLifecycle, EventCodeSixThroughThePaneCallbackRefreshes) {
    ASSERT_TRUE(plugin.Ready());
    HostPane* tasks = plugin.Open("Tasks");
    std::string error;
    // The sample moves on, but TargetStop is not called, so the pane keeps its earlier rows. Only
    // an event can bring in the new data, which is what tells code 5 from code 6 below.
    ASSERT_TRUE(sample.NextStop(1, error));
    // The events name the cell in row 0, while the change is looked for in row 1: code 6 must
    // refresh more than the cell it names.
    const uint32_t item = plugin.Server().ShownTable(tasks->Address())->At(0, 0);

    // A reply of 1 means that the callback accepted the event, even when its code leads to no
    // action.
    EXPECT_EQ(plugin.Server().SendEvent(tasks->Address(), 5, item, HostValue::Text("x")), 1u);
    EXPECT_EQ(plugin.Rows(tasks)[1][4], "WAITING") << "other codes change nothing";
    EXPECT_EQ(plugin.Server().SendEvent(tasks->Address(), 6, item, HostValue::Text("x")), 1u);
    EXPECT_EQ(plugin.Rows(tasks)[1][4], "RUNNING");
    EXPECT_EQ(plugin.Session().Snapshot(*tasks).refreshCount, 1u);

    // Once the view is closed its context is stale: the callback refuses it.
    ASSERT_TRUE(plugin.Server().FindPane(tasks->Address())->hasCallback);
    tasks->callback(1, tasks->object.Address());
    EXPECT_EQ(plugin.Server().SendEvent(tasks->Address(), 6, item, HostValue::Text("x")), 0u);
}

TEST_F(ViewLifecycle, ShownViewRefreshesAgainAfterANewRegistration) {
    ASSERT_TRUE(plugin.Ready());
    HostPane* tasks = plugin.Open("Tasks");
    // The host hands its records over again: the kernel must be found again.
    HandshakeResult result = plugin.Session().Handshake(plugin.Library().BootDll());
    ASSERT_EQ(result.contextRecordReply, 1);
    // The view was opened before the second handshake and is not reopened; this stop alone must
    // lead it back to the kernel and to new rows.
    Stop(1);
    EXPECT_EQ(plugin.Rows(tasks)[1][4], "RUNNING");
}

TEST(ViewBeforeKernel, PaneStaysUntouchedUntilTheFirstStopAfterTheKernelAppears) {
    // The fixture cannot serve here, because the plug-in must start on a target without a kernel.
    // Both targets are declared first and so outlive the plug-in, which is pointed at one and then
    // at the other.
    SimulatedTarget empty;
    SampleTarget sample;
    LoadedPlugin plugin(&empty);
    ASSERT_TRUE(plugin.Ready());
    HostPane* tasks = plugin.Open("Tasks");
    HostPane* system = plugin.Open("System");
    // Even a stop sends nothing while there is no kernel: the views have been opened, but neither
    // a RegisterCallback nor an Attach has gone out.
    plugin.Session().TargetStop();
    for (HostPane* pane : {tasks, system}) {
        EXPECT_TRUE(plugin.CommandsFor(pane).empty()) << pane->label;
        EXPECT_FALSE(plugin.Session().Snapshot(*pane).hasTable) << pane->label;
    }

    // The program is loaded: its symbols appear.
    plugin.Session().SetTarget(&sample.Services());
    plugin.Session().TargetStop();
    EXPECT_EQ(plugin.Rows(tasks).size(), 15u);
    EXPECT_EQ(plugin.Rows(tasks)[0][2], "MainTask");
    EXPECT_EQ(plugin.Rows(system)[1], (RowTexts{"Tick Time", "1 ms"}));
    // That stop showed the views for the first time: Update, no Refresh.
    EXPECT_EQ(plugin.Session().Snapshot(*tasks).updateCount, 1u);
    EXPECT_EQ(plugin.Session().Snapshot(*tasks).refreshCount, 0u);
}

TEST_F(ViewLifecycle, ColumnsAreTitledAndSizedInAverageCharacterWidths) {
    ASSERT_TRUE(plugin.Ready());
    // The stand-in host's pane font has an average character width of 7.
    struct Case {
        const char* label;
        std::vector<std::string> titles;
        std::vector<uint32_t> widths;
    };
    // Widths are multiples of 7: 28 is 4 characters, 112 is 16 and 490 is 70. Whole vectors are
    // compared, so a missing, extra or swapped column fails as well.
    const Case cases[] = {
        {"Tasks",
         {"ID", "Handler", "Task", "Pri", "Status", "Waiting Cause", "LeftTime", "Stack Used", "Stack Size",
          "Stack Pointer", "Stack Base"},
         {28, 70, 98, 42, 84, 84, 70, 98, 70, 70, 70}},
        {"System", {"Parameter", "Value"}, {112, 490}},
        {"Semaphore", {"ID", "Count", "Waiting Task", "Initial Count", "Max Count"}, {28, 42, 112, 70, 70}},
        {"Event Flag", {"ID", "Pattern", "Waiting Task", "Initial Pattern"}, {28, 70, 112, 70}},
        {"Data Queue",
         {"ID", "Receive-Waiting Task", "Send-Waiting Task", "Queue Count", "Total Count", "Base Address"},
         {28, 112, 112, 70, 70, 84}},
        {"MailBox", {"ID", "Waiting Task", "Next Message"}, {28, 112, 112}},
        {"Memory Pool",
         {"ID", "Waiting Task", "Free Blocks", "Total Blocks", "Block Size", "Base Address"},
         {28, 112, 70, 70, 70, 112}},
        {"Cyclic Handler", {"ID", "Handler", "Name", "Status", "Left Time"}, {28, 70, 112, 112, 70}},
    };
    for (const Case& c : cases) {
        HostPane* pane = plugin.Open(c.label);
        ASSERT_NE(pane, nullptr);
        const PaneSnapshot snapshot = plugin.Session().Snapshot(*pane);
        std::vector<std::string> titles;
        std::vector<uint32_t> widths;
        for (const ColumnView& column : snapshot.columns) {
            titles.push_back(column.title);
            widths.push_back(column.width);
        }
        EXPECT_EQ(titles, c.titles) << c.label;
        EXPECT_EQ(widths, c.widths) << c.label;
        EXPECT_EQ(snapshot.tableName, "") << c.label;
        EXPECT_EQ(snapshot.updateCount, 1u) << c.label;
    }
}

TEST(FirstShow, BuildsTheTableInOrderThenFillsItThenUpdates) {
    // A single semaphore gives a table of one row, short enough to list every command.
    TestKernel kernel;
    kernel.image.AddTask(TaskSpec{});
    kernel.image.AddSemaphore(1, 1, 1);
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());

    // An object view creates its table before it empties the pane.
    std::vector<std::string> expected = {"RegisterCallback", "Attach", "CreateTable", "RemoveAllItems",
                                         "AddItem"};
    // Each column is finished before the next one starts: width, title, then the cell is created,
    // placed and given its "-". Five columns of five commands make 25.
    for (int column = 0; column < 5; ++column) {
        expected.insert(expected.end(),
                        {"SetColumnWidth", "SetColumnTitle", "CreateItem", "SetTableItem", "SetItemValue"});
    }
    // The real values come in a second pass over the row, before the closing Update: 5 + 25 + 5 +
    // 1 = 36 commands.
    expected.insert(expected.end(), 5, "SetItemValue");
    expected.push_back("Update");
    EXPECT_EQ(plugin.CommandsFor(plugin.Open("Semaphore")), expected);

    // The system view empties the pane first and sets labels, not "-".
    expected = {"RegisterCallback", "Attach", "RemoveAllItems", "CreateTable", "AddItem"};
    for (int column = 0; column < 2; ++column) {
        expected.insert(expected.end(), {"SetColumnWidth", "SetColumnTitle"});
        // These cells are created without a first value, so a column takes 2 + 5 * 2 = 12
        // commands.
        for (int row = 0; row < 5; ++row) {
            expected.insert(expected.end(), {"CreateItem", "SetTableItem"});
        }
    }
    // Five labels and five values, which brings the sequence to 5 + 24 + 10 + 1 = 40 commands.
    expected.insert(expected.end(), 10, "SetItemValue");
    expected.push_back("Update");
    HostPane* system = plugin.Open("System");
    EXPECT_EQ(plugin.CommandsFor(system), expected);
    // Command names do not show what was written, so the first column is read back to check the
    // labels and their order.
    EXPECT_EQ(plugin.Column(system, 0), (RowTexts{"System Clock", "Tick Time", "Task Max Priority",
                                                  "Object Count", "Version Information"}));
}

} // namespace
