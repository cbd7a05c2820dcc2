// The six object views and the walk they share: empty kinds, the shared
// object numbering, the waiting-task text at every ID width, the per-view
// fields, and objects that appear or vanish while a view is shown.
#include "loaded_plugin.h"

namespace {

struct ViewShape {
    const char* label;
    size_t columns;
};
const ViewShape kObjectViews[] = {
    {"Tasks", 11},  {"Semaphore", 5},   {"Event Flag", 4},     {"Data Queue", 6},
    {"MailBox", 3}, {"Memory Pool", 6}, {"Cyclic Handler", 5},
};

TaskSpec Named(const std::string& name) {
    TaskSpec task;
    task.name = name;
    return task;
}

TaskSpec WaitingOn(uint32_t object, TaskWait wait = TaskWait::kObject) {
    TaskSpec task = Named("Waiter");
    task.state = TaskState::kWaiting;
    task.wait = wait;
    task.waitObject = object;
    return task;
}

size_t CountOf(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

TEST(ObjectViews, KindWithoutObjectsShowsOneRowOfDashes) {
    // Only a semaphore: every other kind, tasks included, has no object.
    TestKernel kernel;
    kernel.image.AddSemaphore(1, 1, 1);
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    for (const ViewShape& view : kObjectViews) {
        if (std::string(view.label) == "Semaphore") {
            continue;
        }
        HostPane* pane = plugin.Open(view.label);
        EXPECT_EQ(plugin.Rows(pane), std::vector<RowTexts>{Dashes(view.columns)}) << view.label;
        plugin.Session().TargetStop();
        EXPECT_EQ(plugin.Rows(pane), std::vector<RowTexts>{Dashes(view.columns)}) << view.label;
        const std::vector<std::string> commands = plugin.CommandsFor(pane);
        EXPECT_EQ(CountOf(commands, "SetItemColor") + CountOf(commands, "ResetItemColor"), 0u) << view.label;
    }
}

TEST(ObjectViews, IdColumnShowsTheSharedObjectNumbersInAscendingOrder) {
    TestKernel kernel;
    KernelImage& image = kernel.image;
    for (int task = 0; task < 4; ++task) {
        image.AddTask(Named("Task"));
    }
    image.AddSemaphore(0, 0, 1); // 5
    image.AddEventFlag(0, 0);    // 6
    image.SkipTo(9);
    image.AddSemaphore(0, 0, 1);              // 9
    image.AddDataQueue(2);                    // 10, sending side 11
    image.AddMailbox();                       // 12
    image.AddTask(Named("Late"));             // 13
    image.AddEventFlag(0, 0);                 // 14
    image.AddMemoryPool(2, 8, 2);             // 15
    image.AddCyclicHandler("Tick", false, 0); // 16
    image.SkipTo(20);
    image.AddDataQueue(2);                    // 20, sending side 21
    image.AddMailbox();                       // 22
    image.AddMemoryPool(2, 8, 2);             // 23
    image.AddCyclicHandler("Tock", false, 0); // 24
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    struct Case {
        const char* label;
        RowTexts ids;
    };
    const Case cases[] = {
        {"Tasks", {"1", "2", "3", "4", "13"}}, {"Semaphore", {"5", "9"}}, {"Event Flag", {"6", "14"}},
        {"Data Queue", {"10", "20"}},          {"MailBox", {"12", "22"}}, {"Memory Pool", {"15", "23"}},
        {"Cyclic Handler", {"16", "24"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plugin.Column(plugin.Open(c.label), 0), c.ids) << c.label;
    }
}

TEST(ObjectViews, WaitingTaskTextAtEveryIdWidth) {
    for (unsigned idSize : {1u, 2u, 4u}) {
        KernelImageConfig config;
        config.idSize = idSize;
        TestKernel kernel(config);
        KernelImage& image = kernel.image;
        image.AddTask(Named("Runner")); // 1
        image.SetRunning(1);
        image.AddTask(Named("Waiter")); // 2
        image.AddTask(Named("Sender")); // 3
        image.AddSemaphore(0, 0, 1);    // 4
        image.AddSemaphore(1, 1, 1);    // 5
        image.AddEventFlag(0, 0);       // 6
        image.AddDataQueue(2, 2);       // 7, sending side 8
        image.AddMailbox();             // 9
        image.AddMemoryPool(2, 8, 0);   // 10
        image.AddSemaphore(0, 0, 1);    // 11
        image.UpdateTask(2, WaitingOn(4));
        image.UpdateTask(3, WaitingOn(7, TaskWait::kSend));
        image.AddTask(WaitingOn(6));  // 12
        image.AddTask(WaitingOn(9));  // 13
        image.AddTask(WaitingOn(10)); // 14
        image.AddTask(WaitingOn(11)); // 15
        image.AddTask(WaitingOn(11)); // 16, second in the queue
        LoadedPlugin plugin(&kernel.target);
        ASSERT_TRUE(plugin.Ready());
        const std::string width = "idSize " + std::to_string(idSize);
        EXPECT_EQ(plugin.Column(plugin.Open("Semaphore"), 2),
                  (RowTexts{"TASK ID:2", "TSK_NONE", "TASK ID:15"}))
            << width;
        EXPECT_EQ(plugin.Column(plugin.Open("Event Flag"), 2), (RowTexts{"TASK ID:12"})) << width;
        HostPane* queues = plugin.Open("Data Queue");
        EXPECT_EQ(plugin.Column(queues, 1), (RowTexts{"TSK_NONE"})) << width;
        EXPECT_EQ(plugin.Column(queues, 2), (RowTexts{"TASK ID:3"})) << width;
        EXPECT_EQ(plugin.Column(plugin.Open("MailBox"), 1), (RowTexts{"TASK ID:13"})) << width;
        EXPECT_EQ(plugin.Column(plugin.Open("Memory Pool"), 1), (RowTexts{"TASK ID:14"})) << width;
        EXPECT_EQ(plugin.Column(plugin.Open("Tasks"), 5),
                  (RowTexts{"", "SEM ID:4", "SDTQ ID:7", "FLG ID:6", "MBX ID:9", "MPF ID:10", "SEM ID:11",
                            "SEM ID:11"}))
            << width;
    }
}

TEST(ObjectViews, SemaphoreCountsAreUnsignedBytes) {
    TestKernel kernel;
    kernel.image.AddTask(Named("Task"));
    kernel.image.AddSemaphore(0xFF, 0xFE, 0xFF);
    kernel.image.AddSemaphore(3, 0, 7);
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    EXPECT_EQ(
        plugin.Rows(plugin.Open("Semaphore")),
        (std::vector<RowTexts>{{"2", "255", "TSK_NONE", "254", "255"}, {"3", "3", "TSK_NONE", "0", "7"}}));
}

TEST(ObjectViews, EventFlagStopSendsValuesThenRefreshThenUpdate) {
    TestKernel kernel;
    kernel.image.AddTask(Named("Task"));
    const uint32_t flag = kernel.image.AddEventFlag(0x1F, 0x80000001);
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    HostPane* flags = plugin.Open("Event Flag");
    EXPECT_EQ(plugin.Rows(flags), (std::vector<RowTexts>{{"2", "0x0000001F", "TSK_NONE", "0x80000001"}}));

    kernel.image.SetFlagPattern(flag, 0xA5);
    plugin.Server().ClearLog();
    plugin.Session().TargetStop();
    EXPECT_EQ(plugin.CommandsFor(flags),
              (std::vector<std::string>{"SetItemValue", "SetItemValue", "SetItemValue", "SetItemValue",
                                        "Refresh", "Update"}));
    EXPECT_EQ(plugin.Server().FindPane(flags->Address())->lastUpdateFlag, 1);
    EXPECT_EQ(plugin.Rows(flags)[0][1], "0x000000A5");
}

TEST(ObjectViews, DataQueueFieldsAndBothWaitQueues) {
    TestKernel kernel;
    KernelImage& image = kernel.image;
    for (int task = 0; task < 4; ++task) {
        image.AddTask(Named("Task"));
    }
    const uint32_t queue = image.AddDataQueue(4, 0); // 5, sending side 6
    image.SkipTo(9);
    const uint32_t second = image.AddDataQueue(2, 1); // 9, sending side 10
    image.UpdateTask(2, WaitingOn(queue, TaskWait::kSend));
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    HostPane* queues = plugin.Open("Data Queue");
    const uint32_t base = kernel.target.Memory().ReadU32(image.InfoBlock(queue) + 4);
    const uint32_t secondBase = kernel.target.Memory().ReadU32(image.InfoBlock(second) + 4);
    EXPECT_EQ(plugin.Rows(queues),
              (std::vector<RowTexts>{{"5", "TSK_NONE", "TASK ID:2", "0", "4", Hex8(base)},
                                     {"9", "TSK_NONE", "TSK_NONE", "1", "2", Hex8(secondBase)}}));

    // A full 16-bit count, and a capacity word with its top bit set (shown signed).
    image.SetControlBlockWord(queue, 2, 0xFFFF, 2);
    image.SetInfoBlockWord(second, 0, 0xFFFFFFFE, 4);
    plugin.Session().TargetStop();
    EXPECT_EQ(plugin.Column(queues, 3), (RowTexts{"65535", "1"}));
    EXPECT_EQ(plugin.Column(queues, 4), (RowTexts{"4", "-2"}));
}

TEST(ObjectViews, MailboxShowsTheNextMessage) {
    TestKernel kernel;
    kernel.image.AddTask(Named("Task"));
    const uint32_t empty = kernel.image.AddMailbox();
    const uint32_t full = kernel.image.AddMailbox();
    const uint32_t first = kernel.image.PostMessage(full);
    kernel.image.PostMessage(full);
    kernel.image.UpdateTask(1, WaitingOn(empty));
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    HostPane* mailboxes = plugin.Open("MailBox");
    EXPECT_EQ(plugin.Rows(mailboxes),
              (std::vector<RowTexts>{{"2", "TASK ID:1", "0x00000000"}, {"3", "TSK_NONE", Hex8(first)}}));
}

TEST(ObjectViews, MemoryPoolCountWidthFollowsTheKernelVersion) {
    struct Case {
        uint16_t version;
        unsigned width; // of the counts and the block size
    };
    for (const Case& c : {Case{0x1FF, 2}, Case{0x200, 4}, Case{0x0210, 4}, Case{0x0100, 2}}) {
        KernelImageConfig config;
        config.version = c.version;
        TestKernel kernel(config);
        kernel.image.AddTask(Named("Task"));
        const uint32_t pool = kernel.image.AddMemoryPool(3, 16, 2);
        // The largest block size the width holds: a wider read would take in
        // the neighbouring field, a narrower one would cut it.
        const uint32_t blockSize = c.width == 2 ? 0xFFFF : 0x10000;
        kernel.image.SetInfoBlockWord(pool, c.width, blockSize, c.width);
        const uint32_t base = kernel.target.Memory().ReadU32(kernel.image.InfoBlock(pool) + 2 * c.width);
        LoadedPlugin plugin(&kernel.target);
        ASSERT_TRUE(plugin.Ready());
        EXPECT_EQ(plugin.Rows(plugin.Open("Memory Pool")),
                  (std::vector<RowTexts>{
                      {"2", "TSK_NONE", "2", "3", std::to_string(blockSize) + " Bytes", Hex8(base)}}))
            << "version " << c.version;
    }
}

TEST(ObjectViews, CyclicHandlerLeftTimeStatusAndName) {
    struct Case {
        uint16_t tick;
        bool running;
        int32_t leftTime;
        const char* status;
        const char* shown;
    };
    const Case cases[] = {
        {10, true, 25, "RUNNING", "10 ms"}, {10, true, 10, "RUNNING", "0 ms"},
        {10, true, 9, "RUNNING", "0 ms"},   {10, true, 0, "RUNNING", "0 ms"},
        {10, true, 31, "RUNNING", "20 ms"}, {1, true, -5, "RUNNING", "-6 ms"},
        {1, false, 40, "STOPPED", ""},
    };
    for (unsigned idSize : {1u, 2u}) { // the state byte lies at 4 + 2 x idSize
        for (const Case& c : cases) {
            KernelImageConfig config;
            config.tick = c.tick;
            config.idSize = idSize;
            TestKernel kernel(config);
            kernel.image.SetSystemTime(50000);
            kernel.image.AddTask(Named("Task"));
            const uint32_t cyclic = kernel.image.AddCyclicHandler("PeriodicHandler", c.running, c.leftTime);
            // Stored with the Thumb bit; shown and looked up without it.
            const uint32_t stored = kernel.target.Memory().ReadU32(kernel.image.InfoBlock(cyclic) + 4);
            LoadedPlugin plugin(&kernel.target);
            ASSERT_TRUE(plugin.Ready());
            EXPECT_EQ(
                plugin.Rows(plugin.Open("Cyclic Handler")),
                (std::vector<RowTexts>{{"2", Hex8(stored & ~1u), "PeriodicHandler", c.status, c.shown}}))
                << "tick " << c.tick << ", left " << c.leftTime << ", idSize " << idSize;
        }
    }
}

TEST(ObjectViews, MoreObjectsThanTheFixedCapacityAreAllShown) {
    KernelImageConfig config;
    config.maxId = 400;
    TestKernel kernel(config);
    kernel.image.AddTask(Named("Task"));
    constexpr unsigned kSemaphores = 300;
    for (unsigned i = 0; i < kSemaphores; ++i) {
        kernel.image.AddSemaphore(static_cast<uint8_t>(i), 0, 0xFF);
    }
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    const RowTexts ids = plugin.Column(plugin.Open("Semaphore"), 0);
    ASSERT_EQ(ids.size(), kSemaphores);
    EXPECT_EQ(ids.front(), "2");
    EXPECT_EQ(ids.back(), "301");
}

TEST(ObjectViews, RowsTheWalkNoLongerReachesShowDashesWithoutColour) {
    TestKernel kernel;
    KernelImage& image = kernel.image;
    image.AddTask(Named("First"));
    image.AddTask(Named("Second"));
    image.AddTask(Named("Third"));
    image.SetRunning(3);
    image.AddSemaphore(1, 1, 1); // 4
    image.AddSemaphore(2, 2, 2); // 5
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    HostPane* tasks = plugin.Open("Tasks");
    HostPane* semaphores = plugin.Open("Semaphore");
    ASSERT_EQ(plugin.RowColours(tasks, 2), std::vector<uint32_t>(11, 0xA0B48C));

    // Task 2 and semaphore 4 are deleted at run time.
    image.SetAttribute(2, 0);
    image.SetAttribute(4, 0);
    plugin.Session().TargetStop();
    const std::vector<RowTexts> taskRows = plugin.Rows(tasks);
    ASSERT_EQ(taskRows.size(), 3u);
    EXPECT_EQ(taskRows[1][2], "Third");
    EXPECT_EQ(taskRows[2], Dashes(11));
    EXPECT_EQ(plugin.RowColours(tasks, 1), std::vector<uint32_t>(11, 0xA0B48C));
    EXPECT_EQ(plugin.RowColours(tasks, 2), std::vector<uint32_t>(11, 0));
    EXPECT_EQ(plugin.Rows(semaphores), (std::vector<RowTexts>{{"5", "2", "TSK_NONE", "2", "2"}, Dashes(5)}));
}

TEST(ObjectViews, AnIdMaxBeyondSixteenBitsEndsTheWalk) {
    KernelImageConfig config;
    config.idSize = 4;
    TestKernel kernel(config);
    kernel.image.AddTask(Named("Task"));
    kernel.image.AddMailbox();
    // Bytes past the attribute table count as whatever kind they look like;
    // the walk still ends, and agrees with the census.
    kernel.image.SetIdMaxWord(0x00100000);
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    const RowTexts mailboxes = plugin.Column(plugin.Open("MailBox"), 0);
    const RowTexts tasks = plugin.Column(plugin.Open("Tasks"), 2);
    ASSERT_FALSE(mailboxes.empty());
    ASSERT_FALSE(tasks.empty());
    EXPECT_EQ(mailboxes.front(), "2");
    EXPECT_EQ(tasks.front(), "Task");
    const std::string counts = plugin.Column(plugin.Open("System"), 1)[3];
    EXPECT_NE(counts.find("TSK = " + std::to_string(tasks.size()) + ","), std::string::npos) << counts;
    EXPECT_NE(counts.find("MBX = " + std::to_string(mailboxes.size()) + ","), std::string::npos) << counts;
}

TEST(ObjectViews, TextsFromTheTargetAreShownLiterallyAndCutAt299Characters) {
    TestKernel kernel;
    const std::string longName(400, 'N');
    kernel.image.AddTask(Named("Task%s%n%x"));
    kernel.image.AddTask(Named(longName));
    kernel.image.AddCyclicHandler(longName + "Cyclic", false, 0);
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    EXPECT_EQ(plugin.Column(plugin.Open("Tasks"), 2), (RowTexts{"Task%s%n%x", std::string(299, 'N')}));
    EXPECT_EQ(plugin.Column(plugin.Open("Cyclic Handler"), 2), (RowTexts{std::string(299, 'N')}));
}

} // namespace

namespace {

TEST(ObjectViews, ALargerCensusAfterRediscoveryKeepsTheBuiltRows) {
    TestKernel kernel;
    kernel.image.AddTask(Named("Task"));
    kernel.image.AddSemaphore(1, 1, 1);
    kernel.image.AddSemaphore(2, 2, 2);
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    HostPane* semaphores = plugin.Open("Semaphore");
    ASSERT_EQ(plugin.Column(semaphores, 0), (RowTexts{"2", "3"}));

    kernel.image.AddSemaphore(3, 3, 3);
    kernel.image.SetSemaphoreCount(2, 7);
    ASSERT_EQ(plugin.Session().Handshake(plugin.Library().BootDll()).contextRecordReply, 1);
    plugin.Session().TargetStop();
    EXPECT_EQ(plugin.Rows(semaphores),
              (std::vector<RowTexts>{{"2", "7", "TSK_NONE", "1", "1"}, {"3", "2", "TSK_NONE", "2", "2"}}));
    // Reopened, the view shows every semaphore.
    EXPECT_EQ(plugin.Column(plugin.Open("Semaphore"), 0), (RowTexts{"2", "3", "4"}));
}

} // namespace
