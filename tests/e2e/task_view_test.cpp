// The task view on kernels made for each case: state and wait-cause texts,
// the time left until a timeout, and the stack columns.
#include "loaded_plugin.h"
#include "support/guarded_page.h"

namespace {

// Checks the cells of the task view on kernels built for one rule at a time: status and cause,
// time left, stack columns, handler and name, and the running colour. A test describes tasks with
// TaskSpec, adds them to the image, loads the plug-in on that target and opens the view, then
// picks cells by these column numbers. Kernel state is set before the view opens, or changed later
// and followed by a target stop. Many tests add a separate running task so that the task under
// test isn't the one shown as running.
enum TaskColumn { kId, kHandler, kName, kPri, kStatus, kCause, kLeft, kUsed, kSize, kPointer, kBase };

// Well above 0, so a timeout that has already passed, 5 ms before now, still has a positive time:
// 99995.
constexpr uint64_t kNow = 100000;

TaskSpec Named(const std::string& name) {
    TaskSpec task;
    task.name = name;
    return task;
}

// The object is the ID waited on; sleep and delay pass 0, as they wait on none. Without a timeout
// the view shows TMO_FEVR.
TaskSpec Waiting(const std::string& name, TaskWait wait, uint32_t object, bool withTimeout = false,
                 int32_t leftTime = 0) {
    TaskSpec task = Named(name);
    task.state = TaskState::kWaiting;
    task.wait = wait;
    task.waitObject = object;
    task.withTimeout = withTimeout;
    task.leftTime = leftTime;
    return task;
}

// Puts one task in each state or wait and compares four cells per row. The cause text follows from
// the kind of object behind the ID, not from the task alone.
TEST(TaskView, StatusWaitingCauseAndTimeoutByStateByteAndWaitObject) {
    TestKernel kernel;
    KernelImage& image = kernel.image;
    image.SetSystemTime(kNow);
    // Added first to take IDs 1 to 6. Their waits are filled in later with UpdateTask, once the
    // objects exist.
    for (int task = 1; task <= 6; ++task) {
        image.AddTask(Named("Task" + std::to_string(task)));
    }
    // The waits and the expected texts below use these IDs as plain numbers, so a different
    // numbering must stop the test here.
    ASSERT_EQ(image.AddSemaphore(0, 0, 1), 7u);
    ASSERT_EQ(image.AddEventFlag(0, 0), 8u);
    ASSERT_EQ(image.AddDataQueue(4), 9u); // sending side 10
    ASSERT_EQ(image.AddMailbox(), 11u);
    ASSERT_EQ(image.AddMemoryPool(4, 16, 0), 12u);
    ASSERT_EQ(image.AddCyclicHandler("Tick", false, 0), 13u);
    TaskSpec runningButWaiting = Named("Task1");
    // The status byte says waiting, yet the view must show RUNNING with no cause and no time:
    // being the running task comes first.
    runningButWaiting.statusByte = 0xC4; // waiting, sleeping, with timeout
    image.UpdateTask(1, runningButWaiting);
    image.SetRunning(1);
    image.UpdateTask(2, Waiting("Task2", TaskWait::kObject, 7));
    // Tasks 3 and 4 wait on the same queue 9. The sending wait must read SDTQ and the other RDTQ,
    // both with ID 9 and not the sending side's 10.
    image.UpdateTask(3, Waiting("Task3", TaskWait::kSend, 9, true, 40));
    image.UpdateTask(4, Waiting("Task4", TaskWait::kObject, 9));
    image.UpdateTask(5, Waiting("Task5", TaskWait::kSleep, 0));
    image.UpdateTask(6, Waiting("Task6", TaskWait::kDelay, 0, true, 3));
    // IDs 7 to 13 are taken by the objects, so the tasks added from here on are 14 to 20.
    image.AddTask(Waiting("Task14", TaskWait::kObject, 8));
    image.AddTask(Waiting("Task15", TaskWait::kObject, 11));
    image.AddTask(Waiting("Task16", TaskWait::kObject, 12));
    image.AddTask(Waiting("Task17", TaskWait::kObject, 13)); // not a kind one waits on
    TaskSpec suspended = Named("Task18");
    // A state with no text of its own in this view: the status, cause and time cells all stay
    // empty.
    suspended.statusByte = 0x08;
    image.AddTask(suspended);
    TaskSpec waitSuspended = Waiting("Task19", TaskWait::kObject, 7);
    // Shown simply as WAITING, with cause and time as for any other wait.
    waitSuspended.state = TaskState::kWaitingSuspended;
    image.AddTask(waitSuspended);
    TaskSpec dormant = Named("Task20");
    dormant.state = TaskState::kDormant;
    image.AddTask(dormant);

    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    HostPane* tasks = plugin.Open("Tasks");
    struct Case {
        const char* id;
        const char* status;
        const char* cause;
        const char* left;
    };
    // Times are one tick short of the distance: 40 ms left shows 39 ms, and 3 ms shows 2 ms.
    const Case cases[] = {
        {"1", "RUNNING", "", ""},
        {"2", "WAITING", "SEM ID:7", "TMO_FEVR"},
        {"3", "WAITING", "SDTQ ID:9", "39 ms"},
        {"4", "WAITING", "RDTQ ID:9", "TMO_FEVR"},
        {"5", "WAITING", "SLEEP", "TMO_FEVR"},
        {"6", "WAITING", "DELAY", "2 ms"},
        {"14", "WAITING", "FLG ID:8", "TMO_FEVR"},
        {"15", "WAITING", "MBX ID:11", "TMO_FEVR"},
        {"16", "WAITING", "MPF ID:12", "TMO_FEVR"},
        {"17", "WAITING", "", "TMO_FEVR"},
        {"18", "", "", ""},
        {"19", "WAITING", "SEM ID:7", "TMO_FEVR"},
        {"20", "DORMANT", "", ""},
    };
    const std::vector<RowTexts> rows = plugin.Rows(tasks);
    // The loop below indexes the cases by row, so both must have the same length.
    ASSERT_EQ(rows.size(), std::size(cases)) << plugin.Render(tasks);
    for (size_t row = 0; row < rows.size(); ++row) {
        const Case& c = cases[row];
        EXPECT_EQ((RowTexts{rows[row][kId], rows[row][kStatus], rows[row][kCause], rows[row][kLeft]}),
                  (RowTexts{c.id, c.status, c.cause, c.left}))
            << "row " << row;
    }
}

// The distance is cut to whole ticks and one tick is taken off. With a 10 ms tick, 25 becomes 20
// and then 10; with 5 there is no whole tick, and the result stays 0 instead of going to -10.
TEST(TaskView, LeftTimeIsRoundedDownToWholeTicksLessOneTick) {
    struct Case {
        uint16_t tick;
        int32_t leftTime; // timeout time minus the system time
        const char* shown;
    };
    // In the wrapped case 2^32 - 5 less one tick is 2^32 - 6, which prints as -6 when taken as a
    // signed 32-bit number.
    const Case cases[] = {
        {10, 25, "10 ms"}, {10, 5, "0 ms"}, {10, 10, "0 ms"}, {10, 30, "20 ms"}, {10, 0, "0 ms"},
        {1, 1, "0 ms"},    {1, 2, "1 ms"},  {1, -5, "-6 ms"}, // the distance wraps to 2^32 - 5
    };
    for (const Case& c : cases) {
        KernelImageConfig config;
        config.tick = c.tick;
        TestKernel kernel(config);
        kernel.image.SetSystemTime(kNow);
        kernel.image.AddTask(Named("Runner"));
        // With another task running, the sleeper is shown as waiting. The runner's own time cell
        // is the empty first entry in the expected column.
        kernel.image.SetRunning(1);
        kernel.image.AddTask(Waiting("Sleeper", TaskWait::kSleep, 0, true, c.leftTime));
        LoadedPlugin plugin(&kernel.target);
        ASSERT_TRUE(plugin.Ready());
        HostPane* tasks = plugin.Open("Tasks");
        EXPECT_EQ(plugin.Column(tasks, kLeft), (RowTexts{"", c.shown}))
            << "tick " << c.tick << ", left " << c.leftTime;
    }
}

// Used is base + size - saved context, and the percentage is rounded down. For base 0x200, size
// 0x100 and context 0x2C0 that is 0x40, 64 bytes, and 64 x 100 / 256 = 25.
TEST(TaskView, StackColumnsFromSavedContextBaseAndSize) {
    struct Case {
        const char* what;
        TaskState state;
        uint32_t base;
        uint32_t size;
        uint32_t ctx;
        const char* pointer;
        const char* used;
    };
    // Both ends of the stack count as inside. Outside it the pointer is still shown but the used
    // cell is empty, as it is for size 0, where a percentage would divide by zero. In the large
    // case 536870912 x 100 is more than 2^32. The dormant task shows no pointer although a context
    // is set.
    const Case cases[] = {
        {"saved context inside", TaskState::kReady, 0x200, 0x100, 0x2C0, "0x000002C0", "64 Bytes (25%)"},
        {"at the top", TaskState::kReady, 0x200, 0x100, 0x300, "0x00000300", "0 Bytes (0%)"},
        {"at the base", TaskState::kReady, 0x200, 0x100, 0x200, "0x00000200", "256 Bytes (100%)"},
        {"saved context outside", TaskState::kReady, 0x200, 0x100, 0x400, "0x00000400", ""},
        {"below the base", TaskState::kReady, 0x200, 0x100, 0x1FC, "0x000001FC", ""},
        {"stack size 0", TaskState::kReady, 0x300, 0, 0x300, "0x00000300", ""},
        // used x 100 does not fit 32 bits: the percentage needs 64 bits.
        {"large stack", TaskState::kReady, 0x10000000, 0x40000000, 0x30000000, "0x30000000",
         "536870912 Bytes (50%)"},
        {"dormant", TaskState::kDormant, 0x200, 0x100, 0x2C0, "", ""},
    };
    for (const Case& c : cases) {
        TestKernel kernel;
        kernel.image.AddTask(Named("Runner"));
        kernel.image.SetRunning(1);
        TaskSpec task = Named("Subject");
        task.state = c.state;
        task.stackBase = c.base;
        task.stackSize = c.size;
        task.ctx = c.ctx;
        kernel.image.AddTask(task);
        LoadedPlugin plugin(&kernel.target, kArmDevice);
        ASSERT_TRUE(plugin.Ready());
        HostPane* tasks = plugin.Open("Tasks");
        const std::vector<RowTexts> rows = plugin.Rows(tasks);
        ASSERT_EQ(rows.size(), 2u);
        // Row 1 is the subject, after the runner. Size and base are expected in every case, even
        // for a dormant task.
        EXPECT_EQ((RowTexts{rows[1][kUsed], rows[1][kSize], rows[1][kPointer], rows[1][kBase]}),
                  (RowTexts{c.used, std::to_string(c.size) + " Bytes", c.pointer, Hex8(c.base)}))
            << c.what;
    }
}

// Tries the sources in order. A stack pointer register inside the task's stack wins on both
// devices. Otherwise a Cortex-M target with the limit symbol shows the main stack word, and
// without the symbol it shows the register anyway, with no used amount. The other device shows
// nothing.
TEST(TaskView, StackPointerWithoutSavedContextFallsBackByTarget) {
    constexpr uint32_t kStackSize = 0x400;
    // Which address the "Stack Pointer" cell shows.
    enum class Shown { kRegister, kMainStackWord, kNothing };
    struct Case {
        const char* device;
        bool stackLimitSymbol;
        bool registerInsideStack;
        bool mainStackInsideStack; // the word below the stack limit
        Shown pointer;
        const char* used;
        const char* what;
    };
    const Case cases[] = {
        {kArmDevice, true, true, false, Shown::kRegister, "64 Bytes (6%)", "register inside the stack"},
        {kCortexDevice, true, true, false, Shown::kRegister, "64 Bytes (6%)",
         "register inside the stack on Cortex-M"},
        {kArmDevice, true, false, true, Shown::kNothing, "", "register outside, not Cortex-M"},
        {kCortexDevice, true, false, true, Shown::kMainStackWord, "256 Bytes (25%)",
         "register outside, Cortex-M main stack word"},
        {kCortexDevice, false, false, true, Shown::kRegister, "",
         "register outside, Cortex-M without the limit symbol"},
    };
    for (const Case& c : cases) {
        KernelImageConfig config;
        // Part of the configuration, so it has to be set before the kernel is built.
        config.stackLimitSymbol = c.stackLimitSymbol;
        // Where the main stack word points: set after the task's stack is known.
        TestKernel kernel(config);
        kernel.image.AddTask(Named("Runner"));
        kernel.image.SetRunning(1);
        // No saved context is set on this task; that is what brings the fallback into play.
        TaskSpec task = Named("Subject");
        task.stackSize = kStackSize;
        const uint32_t id = kernel.image.AddTask(task);
        // The image chooses the stack's place, so the addresses below are worked out only after
        // the task is added.
        const uint32_t base = kernel.image.Task(id).stackBase;
        // 0x40 below the top gives "64 Bytes (6%)": 6400 / 1024 is 6.25, rounded down.
        const uint32_t inside = base + kStackSize - 0x40;
        const uint32_t outside = base + kStackSize + 0x1000;
        // 0x100 below the top gives 256 bytes, 25%. The outside value differs from the outside
        // register by 4, so a cell that shows the wrong source can't match by chance.
        const uint32_t mainStackWord = c.mainStackInsideStack ? base + kStackSize - 0x100 : outside + 4;
        // Written in every case, even without the limit symbol, so that reading it there by
        // mistake would show up in the cell.
        kernel.target.Memory().WriteU32(kernel.image.StackLimit() - 8, mainStackWord);
        const uint32_t reg = c.registerInsideStack ? inside : outside;
        kernel.target.SetRegister("SP", reg);

        // Turns the expected source into its text; an empty string means the cell must be blank.
        const std::string pointer = c.pointer == Shown::kRegister        ? Hex8(reg)
                                    : c.pointer == Shown::kMainStackWord ? Hex8(mainStackWord)
                                                                         : "";
        LoadedPlugin plugin(&kernel.target, c.device);
        ASSERT_TRUE(plugin.Ready());
        HostPane* tasks = plugin.Open("Tasks");
        const std::vector<RowTexts> rows = plugin.Rows(tasks);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ((RowTexts{rows[1][kPointer], rows[1][kUsed]}), (RowTexts{pointer, c.used})) << c.what;
    }
}

// Checks the shown address and also the address passed to the host's symbol lookup, which must
// both have bit 0 cleared.
TEST(TaskView, HandlerDropsTheThumbBitAndTheNameIsLookedUpThere) {
    TestKernel kernel;
    TaskSpec odd = Named("OddEntryTask");
    odd.entry = 0x125;
    kernel.image.AddTask(odd);
    TaskSpec unnamed;
    unnamed.entry = 0x08001001; // no symbol there
    kernel.image.AddTask(unnamed);
    kernel.image.SetRunning(1);
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    // Forgets the calls made while loading, so the list below holds only lookups made from here
    // on.
    plugin.Session().Records().Calls().clear();
    HostPane* tasks = plugin.Open("Tasks");
    EXPECT_EQ(plugin.Column(tasks, kHandler), (RowTexts{"0x00000124", "0x08001000"}));
    EXPECT_EQ(plugin.Column(tasks, kName), (RowTexts{"OddEntryTask", ""}));
    std::vector<uint32_t> lookedUp;
    for (const ServiceCall& call : plugin.Session().Records().Calls()) {
        if (call.service == Service::kSymbolAt) {
            // The first argument is the address looked up; the other two must be the same for
            // every lookup.
            lookedUp.push_back(call.args[0]);
            EXPECT_EQ(call.args[1], 0u);
            EXPECT_EQ(call.args[2], 8u);
        }
    }
    // Exactly one lookup per task, in row order, even for the address without a symbol.
    EXPECT_EQ(lookedUp, (std::vector<uint32_t>{0x124, 0x08001000}));
}

// A name record whose text the host left in memory that may not be read, or
// without its end before such memory: the cell shows what could be read.
TEST(TaskView, NamesAreReadNoFurtherThanReadableMemory) {
    // Declared first, so it is destroyed last: the symbol table keeps pointing into it while the
    // plug-in reads names.
    GuardedPage page;
    ASSERT_TRUE(page.Ready());
    TestKernel kernel;
    kernel.image.AddTask(Named("Untouchable"));
    kernel.image.AddTask(Named("Cut"));
    SymbolTable& symbols = kernel.target.Symbols();
    ASSERT_TRUE(symbols.PointCodeSymbolNameAt(kernel.image.AddFunction("Untouchable"), page.Untouchable()));
    // The text ends right where readable memory ends, with no terminator. Its eight characters
    // must be shown, and reading one more would fault.
    ASSERT_TRUE(symbols.PointCodeSymbolNameAt(kernel.image.AddFunction("Cut"), page.AtEnd("UartRxTa")));
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    HostPane* tasks = plugin.Open("Tasks");
    EXPECT_EQ(plugin.Column(tasks, kName), (RowTexts{"", "UartRxTa"}));
}

TEST(TaskView, RunningColourFollowsTheRunningTaskOnEveryCell) {
    TestKernel kernel;
    for (int task = 1; task <= 3; ++task) {
        kernel.image.AddTask(Named("Task" + std::to_string(task)));
    }
    kernel.image.SetRunning(2);
    LoadedPlugin plugin(&kernel.target);
    ASSERT_TRUE(plugin.Ready());
    HostPane* tasks = plugin.Open("Tasks");
    // One entry for each of the view's 11 columns; 0 means no colour.
    const std::vector<uint32_t> coloured(11, 0xA0B48C);
    const std::vector<uint32_t> plain(11, 0);
    EXPECT_EQ(plugin.RowColours(tasks, 0), plain);
    EXPECT_EQ(plugin.RowColours(tasks, 1), coloured);
    EXPECT_EQ(plugin.RowColours(tasks, 2), plain);

    kernel.image.SetRunning(3);
    // Drops the commands sent at open, so that the count below covers a single stop.
    plugin.Server().ClearLog();
    plugin.Session().TargetStop();
    // The old row must be reset as well as the new one coloured, or two tasks would look as if
    // they were running.
    EXPECT_EQ(plugin.RowColours(tasks, 1), plain);
    EXPECT_EQ(plugin.RowColours(tasks, 2), coloured);
    size_t colourCommands = 0;
    for (const std::string& name : plugin.CommandsFor(tasks)) {
        colourCommands += name == "SetItemColor" || name == "ResetItemColor" ? 1 : 0;
    }
    // 3 rows of 11 cells make 33 commands, setting and resetting counted together.
    EXPECT_EQ(colourCommands, 3u * 11u) << "every cell of every row, at every stop";
}

// `run` is an ID: with 1-byte IDs the byte after it is the next member of the
// system table (the image's `sch`, never 0), which must not hide the running
// task. Wider IDs read 2 bytes, so IDs above 65535 never show.
TEST(TaskView, RunningTaskIsFoundAtEveryIdWidth) {
    for (unsigned idSize : {1u, 2u, 4u}) {
        SCOPED_TRACE(idSize);
        KernelImageConfig config;
        config.idSize = idSize;
        TestKernel kernel(config);
        for (int task = 1; task <= 3; ++task) {
            kernel.image.AddTask(Named("Task" + std::to_string(task)));
        }
        kernel.image.SetRunning(2);
        LoadedPlugin plugin(&kernel.target);
        ASSERT_TRUE(plugin.Ready());
        HostPane* tasks = plugin.Open("Tasks");
        // If two bytes were read for a 1-byte ID, a following byte of 1 would turn 2 into 0x0102
        // on a little-endian target, and no row would show RUNNING.
        EXPECT_EQ(plugin.Column(tasks, kStatus), (RowTexts{"READY", "RUNNING", "READY"}));
        EXPECT_EQ(plugin.RowColours(tasks, 1), std::vector<uint32_t>(11, 0xA0B48C));
    }
}

} // namespace
