// Every view on the built-in sample target, opened from the menu, then
// refreshed through the scripted stops.
#include "loaded_plugin.h"

#include "simulated/sample_target.h"

#include <algorithm>

namespace {

// Runs the plug-in against the built-in sample target and compares the text and colours of its
// views with expected tables. The fixture holds one sample target and one loaded plug-in that
// reads it. A test opens views by menu label, and Stop moves the sample on by one scripted state
// and then tells the plug-in, so the views refresh. Addresses in the expected rows are taken from
// the sample's image or memory at the moment a row is built, so such rows must be built after the
// stop they describe.
constexpr uint32_t kRunningColour = 0xA0B48C;
// Bit 0 of a code address marks Thumb code and is no part of the address, so it is cleared before
// comparing: 0x125 is shown as 0x00000124.
constexpr uint32_t kThumbBit = 1;

class SampleTargetViews : public ::testing::Test {
protected:
    // Hands the plug-in a pointer to the sample's services, so the sample must already exist here
    // and must outlive the plug-in.
    SampleTargetViews() : plugin(&sample.Services()) {}

    // A task row: the texts the view shows, with the addresses taken from the
    // image's own record of the task (entry, stack base, stack size).
    struct TaskRow {
        uint32_t id;
        const char* name;
        const char* pri;
        const char* status;
        const char* cause;
        const char* left;
        const char* used;
        // Distance in bytes from the stack's top down to the pointer. It is the number in the used
        // column again: 0x128 goes with "296 Bytes".
        uint32_t pointerBelowTop; // 0: no stack pointer shown
    };
    // Builds the 11 cells in column order. Entry, stack size and stack base come from the image,
    // so a change in the sample's memory layout needs no change in the tables; the other cells are
    // literal texts.
    RowTexts Expected(const TaskRow& row) {
        const TaskSpec& task = sample.Image().Task(row.id);
        // The first address past the stack. Stacks fill downwards, so the pointer is top minus the
        // distance: base 0x1000, size 0x400 and distance 0x40 give 0x000013C0.
        const uint32_t top = task.stackBase + task.stackSize;
        return {std::to_string(row.id),
                Hex8(task.entry & ~kThumbBit),
                row.name,
                row.pri,
                row.status,
                row.cause,
                row.left,
                row.used,
                std::to_string(task.stackSize) + " Bytes",
                row.pointerBelowTop == 0 ? "" : Hex8(top - row.pointerBelowTop),
                Hex8(task.stackBase)};
    }
    // Keeps the order of the rows, since the comparison with the view is by position.
    std::vector<RowTexts> Expected(const std::vector<TaskRow>& rows) {
        std::vector<RowTexts> texts;
        for (const TaskRow& row : rows) {
            texts.push_back(Expected(row));
        }
        return texts;
    }
    // Reads the simulated memory when called, so an address in an expected row follows wherever
    // the image put the object.
    uint32_t InfoWord(uint32_t id, uint32_t offset) {
        return sample.Target().Memory().ReadU32(sample.Image().InfoBlock(id) + offset);
    }
    // As InfoWord, but from the control block, whose words can change between stops. Call it after
    // the stop being checked, or the expected text belongs to the earlier state.
    uint32_t ControlWord(uint32_t id, uint32_t offset) {
        return sample.Target().Memory().ReadU32(sample.Image().ControlBlock(id) + offset);
    }
    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper,
    // before the plug-in is told; the calling test goes on.
    void Stop(unsigned stop) {
        std::string error;
        ASSERT_TRUE(sample.NextStop(stop, error)) << error;
        // Must follow NextStop: the views refresh on this call and have to find the new state
        // already in memory.
        plugin.Session().TargetStop();
    }
    // The row index whose cells carry the running colour (every one of them).
    std::vector<size_t> ColouredRows(HostPane* pane) {
        std::vector<size_t> rows;
        for (size_t row = 0; row < plugin.Rows(pane).size(); ++row) {
            const std::vector<uint32_t> colours = plugin.RowColours(pane, row);
            // A row counts only if every cell has the colour. std::all_of is true for an empty
            // range, so a row without cells would count as well.
            if (std::all_of(colours.begin(), colours.end(), [](uint32_t c) { return c == kRunningColour; })) {
                rows.push_back(row);
            } else {
                // A row that isn't fully coloured must have no colour at all (0), so a mix of the
                // two fails here instead of passing as an uncoloured row.
                EXPECT_TRUE(std::all_of(colours.begin(), colours.end(), [](uint32_t c) { return c == 0; }))
                    << "row " << row << " is partly coloured";
            }
        }
        return rows;
    }

    // Declared before the plug-in on purpose: members are built in this order and destroyed in
    // reverse, so the services stay valid for the plug-in's whole life.
    SampleTarget sample;
    LoadedPlugin plugin;
};

// Compares the complete table at open, then picks out rows after one stop. Rows are in ID order
// from 1, so row index n belongs to task n + 1.
TEST_F(SampleTargetViews, TaskViewShowsEveryTaskAtOpenAndAfterTheFirstStop) {
    ASSERT_TRUE(plugin.Ready());
    HostPane* tasks = plugin.Open("&Tasks");
    // The running and ready tasks have no cause and no time left; a wait without a timeout shows
    // TMO_FEVR. The dormant task 13 has neither a used amount nor a stack pointer, hence its 0 in
    // the last field.
    EXPECT_EQ(plugin.Rows(tasks),
              Expected({
                  {1, "MainTask", "8", "RUNNING", "", "", "296 Bytes (14%)", 0x128},
                  {2, "UartRxTask", "3", "WAITING", "RDTQ ID:23", "TMO_FEVR", "184 Bytes (17%)", 0xB8},
                  {3, "UartTxTask", "4", "WAITING", "SDTQ ID:25", "119 ms", "160 Bytes (15%)", 0xA0},
                  {4, "ButtonTask", "6", "WAITING", "FLG ID:20", "TMO_FEVR", "96 Bytes (18%)", 0x60},
                  {5, "SensorTask", "5", "WAITING", "SEM ID:16", "34 ms", "496 Bytes (32%)", 0x1F0},
                  {6, "CommandTask", "7", "WAITING", "MBX ID:29", "TMO_FEVR", "712 Bytes (34%)", 0x2C8},
                  {7, "NetworkTask", "5", "WAITING", "MPF ID:32", "499 ms", "1952 Bytes (47%)", 0x7A0},
                  {8, "WatchdogTask", "1", "WAITING", "DELAY", "79 ms", "72 Bytes (14%)", 0x48},
                  {9, "IdleMonitorTask", "15", "WAITING", "SLEEP", "TMO_FEVR", "88 Bytes (17%)", 0x58},
                  {10, "BlinkLedTask", "12", "WAITING", "SLEEP", "189 ms", "64 Bytes (25%)", 0x40},
                  {11, "StorageTask", "9", "READY", "", "", "848 Bytes (27%)", 0x350},
                  {12, "DisplayTask", "10", "READY", "", "", "420 Bytes (20%)", 0x1A4},
                  {13, "FirmwareUpdateTask", "11", "DORMANT", "", "", "", 0},
                  {14, "ShellTask", "13", "WAITING", "SEM ID:18", "TMO_FEVR", "272 Bytes (17%)", 0x110},
                  {15, "PowerManagerTask", "2", "WAITING", "FLG ID:21", "TMO_FEVR", "132 Bytes (17%)", 0x84},
              }));
    EXPECT_EQ(ColouredRows(tasks), std::vector<size_t>{0});

    // 150 ms later the UART receiver runs; the main task's context is saved.
    Stop(1);
    // A copy taken after the stop; another stop would need a new call.
    const std::vector<RowTexts> rows = plugin.Rows(tasks);
    // Guards the fixed indexes below, which would read past the end of a shorter table.
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[0], Expected({1, "MainTask", "8", "READY", "", "", "296 Bytes (14%)", 0x128}));
    EXPECT_EQ(rows[1], Expected({2, "UartRxTask", "3", "RUNNING", "", "", "296 Bytes (28%)", 0x128}));
    // Still 119 ms although 150 ms have passed, unlike the NetworkTask row below.
    EXPECT_EQ(rows[2],
              Expected({3, "UartTxTask", "4", "WAITING", "SDTQ ID:25", "119 ms", "160 Bytes (15%)", 0xA0}));
    EXPECT_EQ(rows[3], Expected({4, "ButtonTask", "6", "READY", "", "", "96 Bytes (18%)", 0x60}));
    // The same wait running on: 499 ms at open less 150 ms is 349 ms.
    EXPECT_EQ(rows[6],
              Expected({7, "NetworkTask", "5", "WAITING", "MPF ID:32", "349 ms", "1952 Bytes (47%)", 0x7A0}));
    EXPECT_EQ(ColouredRows(tasks), std::vector<size_t>{1});
}

// Opens the seven views other than the task view and compares complete tables, without any stop.
TEST_F(SampleTargetViews, ObjectViewsShowEveryObjectAtOpen) {
    ASSERT_TRUE(plugin.Ready());
    const SampleIds& ids = sample.Ids();
    struct Case {
        const char* label;
        std::vector<RowTexts> rows;
    };
    // IDs run on across the kinds: tasks 1 to 15, semaphores 16 to 19, flags 20 to 22. A data
    // queue uses up two, so the queues are 23, 25 and 27 and the mailboxes start at 29. The
    // waiting cells mirror the task view: semaphore 16 names task 5, whose cause there is "SEM
    // ID:16".
    const Case cases[] = {
        {"Semaphore",
         {{"16", "0", "TASK ID:5", "1", "1"},
          {"17", "1", "TSK_NONE", "1", "1"},
          {"18", "0", "TASK ID:14", "0", "4"},
          {"19", "3", "TSK_NONE", "8", "8"}}},
        {"Event Flag",
         {{"20", "0x00000000", "TASK ID:4", "0x00000000"},
          {"21", "0x00000011", "TASK ID:15", "0x00000001"},
          {"22", "0x80000000", "TSK_NONE", "0x00000000"}}},
        {"Data Queue",
         {{"23", "TASK ID:2", "TSK_NONE", "0", "16", Hex8(InfoWord(ids.uartRxQueue, 4))},
          {"25", "TSK_NONE", "TASK ID:3", "8", "8", Hex8(InfoWord(ids.uartTxQueue, 4))},
          {"27", "TSK_NONE", "TSK_NONE", "2", "4", Hex8(InfoWord(ids.sensorQueue, 4))}}},
        {"MailBox",
         {{"29", "TASK ID:6", "0x00000000"},
          {"30", "TSK_NONE", Hex8(ControlWord(ids.logMailbox, 0))},
          {"31", "TSK_NONE", Hex8(ControlWord(ids.eventMailbox, 0))}}},
        {"Memory Pool",
         {{"32", "TASK ID:7", "0", "8", "256 Bytes", Hex8(InfoWord(ids.netPool, 8))},
          {"33", "TSK_NONE", "10", "16", "32 Bytes", Hex8(InfoWord(ids.messagePool, 8))},
          {"34", "TSK_NONE", "4", "4", "1024 Bytes", Hex8(InfoWord(ids.largePool, 8))}}},
        {"Cyclic Handler",
         {{"35", Hex8(InfoWord(ids.ledCyclic, 4) & ~kThumbBit), "LedBlinkHandler", "RUNNING", "249 ms"},
          {"36", Hex8(InfoWord(ids.sampleCyclic, 4) & ~kThumbBit), "SensorSampleHandler", "RUNNING", "39 ms"},
          {"37", Hex8(InfoWord(ids.watchdogCyclic, 4) & ~kThumbBit), "WatchdogKickHandler", "STOPPED", ""},
          {"38", Hex8(InfoWord(ids.statsCyclic, 4) & ~kThumbBit), "StatsHandler", "RUNNING", "899 ms"}}},
        {"System",
         {{"System Clock", "03h:25m:45s:678ms"},
          {"Tick Time", "1 ms"},
          {"Task Max Priority", "16"},
          {"Object Count", "TSK = 15, SEM = 4, FLG = 3, DTQ = 3, MBX = 3, MPF = 3, CYC = 4"},
          {"Version Information",
           "Version: 0x0210 , Specification: 0x0400 , Product Id: 0x0144   Corvane/Lite for Cortex-M3"}}},
    };
    for (const Case& c : cases) {
        HostPane* pane = plugin.Open(c.label);
        // Compares the whole table, so a missing or extra row fails too; the rendered view is
        // printed on failure.
        EXPECT_EQ(plugin.Rows(pane), c.rows) << plugin.Render(pane);
    }
}

// Follows the sample through three stops with all eight views open. The stops build on one
// another, so their order can't be changed and a check belongs to the stop just above it.
TEST_F(SampleTargetViews, ScriptedStopsChangeWhatEveryViewShows) {
    ASSERT_TRUE(plugin.Ready());
    const SampleIds& ids = sample.Ids();
    // The views are opened before the first stop so that they take part in all three refreshes,
    // which the count at the end relies on.
    HostPane* tasks = plugin.Open("Tasks");
    HostPane* semaphores = plugin.Open("Semaphore");
    HostPane* flags = plugin.Open("Event Flag");
    HostPane* queues = plugin.Open("Data Queue");
    HostPane* mailboxes = plugin.Open("MailBox");
    HostPane* pools = plugin.Open("Memory Pool");
    HostPane* cyclics = plugin.Open("Cyclic Handler");
    HostPane* system = plugin.Open("System");

    Stop(1);
    EXPECT_EQ(plugin.Rows(flags)[0], (RowTexts{"20", "0x00000001", "TSK_NONE", "0x00000000"}));
    // Three entries have arrived and no task waits: the receiver that waited at open is now the
    // running task.
    EXPECT_EQ(plugin.Rows(queues)[0],
              (RowTexts{"23", "TSK_NONE", "TSK_NONE", "3", "16", Hex8(InfoWord(ids.uartRxQueue, 4))}));
    // The control word is read again after the stop, so the expected text is the current one.
    EXPECT_EQ(plugin.Rows(mailboxes)[1], (RowTexts{"30", "TSK_NONE", Hex8(ControlWord(ids.logMailbox, 0))}));
    EXPECT_EQ(plugin.Column(pools, 2), (RowTexts{"0", "7", "4"}));
    // Two handlers are 150 ms nearer: 249 to 99 ms and 899 to 749 ms. The one with 39 ms left ran
    // out in between and shows the time to a later call; the stopped one shows none.
    EXPECT_EQ(plugin.Column(cyclics, 4), (RowTexts{"99 ms", "29 ms", "", "749 ms"}));
    EXPECT_EQ(plugin.Rows(system)[0], (RowTexts{"System Clock", "03h:25m:45s:828ms"}));

    Stop(2);
    EXPECT_EQ(plugin.Column(semaphores, 1), (RowTexts{"0", "1", "0", "5"}));
    EXPECT_EQ(plugin.Column(semaphores, 2), (RowTexts{"TSK_NONE", "TSK_NONE", "TASK ID:14", "TSK_NONE"}));
    // Flag 21 goes from 0x11 to 0x13: bit 1 was set and the other bits stayed.
    EXPECT_EQ(plugin.Column(flags, 1), (RowTexts{"0x00000001", "0x00000013", "0x80000000"}));
    EXPECT_EQ(plugin.Column(queues, 3), (RowTexts{"0", "8", "4"}));
    EXPECT_EQ(plugin.Column(pools, 1), (RowTexts{"TSK_NONE", "TSK_NONE", "TSK_NONE"}));
    EXPECT_EQ(plugin.Column(cyclics, 3), (RowTexts{"RUNNING", "RUNNING", "RUNNING", "RUNNING"}));
    // Row 10 is task 11 and column 4 the status; the colour must have moved to the same row.
    EXPECT_EQ(plugin.Rows(tasks)[10][4], "RUNNING");
    EXPECT_EQ(ColouredRows(tasks), std::vector<size_t>{10});

    Stop(3);
    EXPECT_EQ(plugin.Column(tasks, 4)[0], "RUNNING");
    EXPECT_EQ(plugin.Rows(tasks)[11][5], "SEM ID:17");
    EXPECT_EQ(plugin.Rows(tasks)[12][4], "READY");
    EXPECT_EQ(ColouredRows(tasks), std::vector<size_t>{0});
    // A handler that stops must also lose its time left, or the cell would keep a stale number.
    EXPECT_EQ(plugin.Column(cyclics, 3)[0], "STOPPED");
    EXPECT_EQ(plugin.Column(cyclics, 4)[0], "");
    // 3650 ms after the opening state: 45.678 s plus 3.650 s is 49.328 s.
    EXPECT_EQ(plugin.Rows(system)[0], (RowTexts{"System Clock", "03h:25m:49s:328ms"}));
    std::string all;
    for (HostPane* pane : {tasks, semaphores, flags, queues, mailboxes, pools, cyclics, system}) {
        // Joins the views in the order they were opened, with a newline between two views but none
        // before the first.
        all += (all.empty() ? "" : "\n") + plugin.Render(pane);
    }
    EXPECT_EQ(plugin.Session().RenderAll(), all);
    // rfind with position 0 can match only at the start, so this checks that the text begins with
    // the title and the indented header.
    EXPECT_EQ(plugin.Render(system).rfind("System\n  Parameter", 0), 0u) << plugin.Render(system);
    for (HostPane* pane : {tasks, semaphores, flags, queues, mailboxes, pools, cyclics, system}) {
        // Three stops give three refreshes: filling a view at open doesn't count, and no stop may
        // refresh a view twice.
        EXPECT_EQ(plugin.Session().Snapshot(*pane).refreshCount, 3u) << pane->label;
    }
}

} // namespace
