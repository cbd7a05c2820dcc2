// corvane-host's own views on the plug-in's panes of the sample target: the
// views a run opens for them, what they show, when they read nothing, and an
// overflow told once per run.
#include "host_views.h"
#include "support/linked_plugin.h"
#include "view_choice.h"

#include "panes/pane_cells.h"
#include "target/sample_target.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Starts the plug-in on a sample target and checks what the host's own Stacks and Waiters views
// make of its panes. A test resolves names with ChooseViews, lets Stop open the panes and deliver
// a stop, then calls Refresh, which passes the pane snapshots to HostViews through a lookup by
// title. Refresh sees the panes as they were at the last Stop, so a test changes the kernel image
// before calling it. HostViews keeps state between refreshes, which is why some tests refresh one
// object twice and others make a second one.
constexpr char kDevice[] = "STM32F103 (Cortex-M3)";

class HostViewsOnTheSample : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with a session that
    // did not start.
    void SetUp() override { ASSERT_TRUE(plugin.Start(sample.Services(), kDevice)); }

    // Opens the plug-in's views a choice needs and delivers a stop to them.
    void Stop(const ViewChoice& choice) {
        // The hidden labels are panes that only a host view needs. Shown views without a host are
        // the plug-in's own and are added to them; a host view itself has no pane to open.
        std::vector<std::string> labels = choice.hidden;
        for (const ChosenView& view : choice.shown) {
            if (view.host == nullptr) {
                labels.push_back(view.label);
            }
        }
        for (const std::string& label : labels) {
            // Keyed by the title Refresh looks up, without the access key. A pane already held is
            // not opened again, so a second Stop delivers to the same panes.
            if (panes.count(WithoutAccessKey(label)) == 0) {
                panes[WithoutAccessKey(label)] = plugin.Session().Open(label);
            }
        }
        plugin.Session().TargetStop();
        // Taken after TargetStop, so that each snapshot shows the stop just delivered.
        snapshots.clear();
        for (auto& entry : panes) {
            snapshots[entry.first] = plugin.Session().Snapshot(*entry.second);
        }
    }
    HostViewResult Refresh(HostViews& views, const std::string& name) {
        // The pointer leads into the snapshots map and holds until the next Stop clears it; a pane
        // that was not opened gives nullptr.
        PaneLookup lookup = [this](const std::string& title) -> const PaneSnapshot* {
            auto found = snapshots.find(title);
            return found == snapshots.end() ? nullptr : &found->second;
        };
        // The name must be a host view's, because the result of FindHostView is dereferenced at
        // once.
        return views.Refresh(*FindHostView(name), lookup, sample.Services(), sample.Symbols());
    }
    static std::vector<std::string> Column(const PaneSnapshot& pane, const std::string& title) {
        std::vector<std::string> texts;
        for (const std::vector<CellView>& row : pane.rows) {
            // One text per row, in row order, so an index into one column fits every other column
            // of the same pane.
            texts.push_back(TextAt(row, ColumnOf(pane, title)));
        }
        return texts;
    }

    // Declared before the plug-in, which is started with its services: members are destroyed in
    // reverse order, so the sample outlives the plug-in.
    SampleTarget sample;
    LinkedPlugin plugin;
    std::map<std::string, HostPane*> panes;
    std::map<std::string, PaneSnapshot> snapshots;
};

TEST_F(HostViewsOnTheSample, AChoiceKeepsTheOrderAskedAndOpensWhatTheHostViewsNeed) {
    ViewChoice choice;
    std::string error;
    // Five names give four views: case and the access key do not matter, and STACKS and Stacks are
    // one view, kept where it was first asked for.
    ASSERT_TRUE(
        ChooseViews(plugin.Session(), {"waiters", "System", "STACKS", "Stacks", "&Semaphore"}, choice, error))
        << error;
    std::vector<std::string> titles;
    for (const ChosenView& view : choice.shown) {
        titles.push_back(view.Title());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Waiters", "System", "Stacks", "Semaphore"}));
    std::vector<std::string> hidden;
    for (const std::string& label : choice.hidden) {
        hidden.push_back(WithoutAccessKey(label));
    }
    EXPECT_EQ(hidden,
              (std::vector<std::string>{"Tasks", "Event Flag", "Data Queue", "MailBox", "Memory Pool"}))
        << "the Semaphore pane is shown already";

    ViewChoice none;
    // A name has to match whole: Stack is only the beginning of Stacks and is refused, with the
    // host's views listed in the error.
    EXPECT_FALSE(ChooseViews(plugin.Session(), {"Stack"}, none, error));
    EXPECT_NE(error.find("nor among corvane-host's (Stacks, Waiters)"), std::string::npos) << error;
    ViewChoice all;
    ASSERT_TRUE(ChooseViews(plugin.Session(), {}, all, error));
    EXPECT_EQ(all.shown.size(), 8u) << "the plug-in's eight, and no host view unasked";
    EXPECT_TRUE(all.hidden.empty());
}

TEST_F(HostViewsOnTheSample, TheStacksViewShowsPeaksBesideTheUseAndTellsAnOverflowOncePerRun) {
    ViewChoice choice;
    std::string error;
    ASSERT_TRUE(ChooseViews(plugin.Session(), {"Stacks"}, choice, error));
    Stop(choice);
    HostViews views(HostViewOptions{});
    HostViewResult first = Refresh(views, "Stacks");
    ASSERT_TRUE(first.pane.hasTable);
    const TaskSpec& sensor = sample.Image().Task(sample.Ids().sensorTask);
    // The table has a row per task in ID order and IDs start at 1, so task N is in row N - 1; row
    // 9 below is task 10.
    size_t row = sample.Ids().sensorTask - 1;
    EXPECT_EQ(Column(first.pane, "Stack Used")[row], "496 Bytes (32%)");
    // The integer division rounds the percentage down: a peak of 500 in a stack of 1536 bytes
    // would read 32%.
    EXPECT_EQ(Column(first.pane, "Stack Peak")[row],
              std::to_string(sensor.stackPeak) + " Bytes (" +
                  std::to_string(sensor.stackPeak * 100 / sensor.stackSize) + "%)");
    EXPECT_EQ(Column(first.pane, "Fill")[row], "0xA5");
    ASSERT_EQ(first.newOverflows.size(), 1u);
    // Position 0 means the message begins with this text; what lies below the stack follows it and
    // is left open.
    EXPECT_EQ(
        first.newOverflows[0].find("task 10 (BlinkLedTask): STACK OVERFLOW: fill gone at the base; below: "),
        0u)
        << first.newOverflows[0];
    EXPECT_GT(first.cost.requests, 0u);
    EXPECT_EQ(first.cost.commands, 1u) << "the stack pointer, for the running task";

    // Nothing changes in the target between the two stops, so differences in the second result
    // come from what the views object remembers.
    Stop(choice);
    HostViewResult second = Refresh(views, "Stacks");
    EXPECT_TRUE(second.newOverflows.empty()) << "told already";
    EXPECT_EQ(Column(second.pane, "Overflow")[9], Column(first.pane, "Overflow")[9]) << "still shown";
    EXPECT_LT(second.cost.bytes, first.cost.bytes) << "only the untouched parts, once known";
    HostViews another(HostViewOptions{});
    EXPECT_EQ(Refresh(another, "Stacks").newOverflows.size(), 1u) << "another run tells it again";
}

TEST_F(HostViewsOnTheSample, TheWaitersViewListsEveryWaiterInQueueOrder) {
    // Three tasks on one semaphore, in the order they came.
    uint32_t semaphore = sample.Ids().freeSlots; // nobody waits on it yet
    for (uint32_t id : {sample.Ids().displayTask, sample.Ids().mainTask, sample.Ids().storageTask}) {
        TaskSpec task = sample.Image().Task(id);
        task.state = TaskState::kWaiting;
        task.wait = TaskWait::kObject;
        task.waitObject = semaphore;
        sample.Image().UpdateTask(id, task);
    }
    ViewChoice choice;
    std::string error;
    ASSERT_TRUE(ChooseViews(plugin.Session(), {"Waiters"}, choice, error));
    Stop(choice);
    HostViews views(HostViewOptions{});
    HostViewResult result = Refresh(views, "Waiters");
    std::vector<std::string> objects = Column(result.pane, "Object");
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Other queues have rows here too; only the semaphore's are kept, and their order is the
        // order under test.
        if (objects[i] == "SEM ID:" + std::to_string(semaphore)) {
            rows.push_back({Column(result.pane, "Position")[i], Column(result.pane, "Task ID")[i],
                            Column(result.pane, "Task")[i], Column(result.pane, "Note")[i]});
        }
    }
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                        {"1", std::to_string(sample.Ids().displayTask), "DisplayTask", ""},
                        {"2", std::to_string(sample.Ids().mainTask), "MainTask", ""},
                        {"3", std::to_string(sample.Ids().storageTask), "StorageTask", ""}}));
    // Every other queue the object panes show, once each.
    EXPECT_EQ(
        std::count(objects.begin(), objects.end(), "RDTQ ID:" + std::to_string(sample.Ids().uartRxQueue)), 1);
    // A data queue has a receiving and a sending side, so the same ID appears under both prefixes,
    // each exactly once.
    EXPECT_EQ(
        std::count(objects.begin(), objects.end(), "SDTQ ID:" + std::to_string(sample.Ids().uartRxQueue)), 1);
}

TEST_F(HostViewsOnTheSample, WithoutTheKernelAHostViewShowsNoTableAndReadsNothing) {
    // Removed before the first Stop, since snapshots already taken would not change with the
    // symbols.
    sample.Target().Symbols().RemoveSymbol("_kernel_cnstbl");
    ViewChoice choice;
    std::string error;
    ASSERT_TRUE(ChooseViews(plugin.Session(), {"Stacks", "Waiters"}, choice, error));
    Stop(choice);
    HostViews views(HostViewOptions{});
    for (const char* name : {"Stacks", "Waiters"}) {
        HostViewResult result = Refresh(views, name);
        EXPECT_FALSE(result.pane.hasTable) << name;
        // Memory requests and commands are counted apart; the sum shows that neither was made.
        EXPECT_EQ(result.cost.requests + result.cost.commands, 0u) << name;
    }
}

} // namespace
