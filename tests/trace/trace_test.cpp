// The trace's pieces on small traces made by hand: the figures per task
// (shares that add up, runs, the time of no task, seconds), the waiting spans,
// the state a control block shows, the clock read with the tick timer, and
// the files: the trace-event file as the format documents it, the timeline
// page with texts from the target kept out of its markup.
#include "kernel_probe.h"
#include "timeline_html.h"
#include "trace_event_check.h"
#include "trace_events.h"
#include "trace_summary.h"

#include "target/simulated_target.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

constexpr uint64_t kMs = kNsPerMs;

// Lists tasks 1 and 2 whatever the switches name, so a switch to 7 stands for an unlisted task.
// Each pair is a time in nanoseconds and the task switched to; the events carry no state changes,
// which tests add themselves.
Trace MakeTrace(uint32_t first, std::vector<std::pair<uint64_t, uint32_t>> switches, uint64_t endNs) {
    Trace trace;
    trace.program = "fw.elf";
    trace.tasks = {{1, "one"}, {2, "two"}};
    trace.firstTask = first;
    trace.endNs = endNs;
    for (const auto& [at, to] : switches) {
        trace.events.push_back(SwitchEvent{at, at / kNsPerMs, to, {}});
    }
    return trace;
}

// runNs and longestNs have one entry per row, the time of no task last. runs is one shorter, as no
// run count is checked for that last row.
struct FiguresCase {
    const char* what;
    Trace trace;
    std::vector<uint64_t> runNs; // per task of the trace, then the time of no task
    std::vector<unsigned> runs;
    std::vector<uint64_t> longestNs;
    unsigned switches;
};

// In the first case task 1 runs from 0 to 3 ms and from 5 to 10 ms, which gives 8 ms in two runs,
// the longest 5 ms, and leaves task 2 one run of 2 ms. An event naming the task already running
// neither starts a run nor counts as a switch. An unlisted task gets a row after the listed ones.
TEST(TraceSummary, EveryTasksRunTimeRunsAndLongestRunAndTheTimeOfNoTaskAddUpToTheTrace) {
    const FiguresCase cases[] = {
        {"two tasks in turn",
         MakeTrace(1, {{3 * kMs, 2}, {5 * kMs, 1}}, 10 * kMs),
         {8 * kMs, 2 * kMs, 0},
         {2, 1},
         {5 * kMs, 2 * kMs, 0},
         2},
        {"no task before the first switch",
         MakeTrace(kNoTask, {{2 * kMs, 1}}, 4 * kMs),
         {2 * kMs, 0, 2 * kMs},
         {1, 0},
         {2 * kMs, 0, 2 * kMs},
         1},
        {"samples of the same task make one run",
         MakeTrace(1, {{1 * kMs, 1}, {2 * kMs, 2}, {3 * kMs, 2}}, 4 * kMs),
         {2 * kMs, 2 * kMs, 0},
         {1, 1},
         {2 * kMs, 2 * kMs, 0},
         1},
        {"a switch at the very end is no run",
         MakeTrace(1, {{4 * kMs, 2}}, 4 * kMs),
         {4 * kMs, 0, 0},
         {1, 0},
         {4 * kMs, 0, 0},
         1},
        {"a task the Tasks pane did not list",
         MakeTrace(1, {{1 * kMs, 7}}, 3 * kMs),
         {1 * kMs, 0, 2 * kMs, 0},
         {1, 0, 1},
         {1 * kMs, 0, 2 * kMs, 0},
         1},
    };
    for (const FiguresCase& c : cases) {
        SCOPED_TRACE(c.what);
        TraceSummary summary = Summarize(c.trace);
        std::vector<TaskFigures> rows = summary.tasks;
        // Put last to line up with the order of the expected lists.
        rows.push_back(summary.idle);
        ASSERT_EQ(rows.size(), c.runNs.size());
        double shares = 0;
        uint64_t total = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].runNs, c.runNs[i]) << "row " << i;
            EXPECT_EQ(rows[i].longestNs, c.longestNs[i]) << "row " << i;
            if (i < c.runs.size()) {
                EXPECT_EQ(rows[i].runs, c.runs[i]) << "row " << i;
            }
            shares += rows[i].share;
            total += rows[i].runNs;
        }
        EXPECT_EQ(total, summary.tracedNs);
        EXPECT_DOUBLE_EQ(shares, 1.0);
        EXPECT_EQ(summary.switches, c.switches);
    }
    // 8 ms over two runs.
    EXPECT_EQ(Summarize(MakeTrace(1, {{3 * kMs, 2}, {5 * kMs, 1}}, 10 * kMs)).tasks[0].MeanNs(), 4 * kMs);
}

TEST(TraceSummary, SharesPerSecondSplitRunsAtSecondBoundariesAndTheLastSecondCountsItsOwnLength) {
    TraceSummary summary = Summarize(MakeTrace(1, {{1500 * kMs, 2}}, 2500 * kMs));
    ASSERT_EQ(summary.tasks[0].perSecond.size(), 3u);
    EXPECT_DOUBLE_EQ(summary.tasks[0].perSecond[0], 1.0);
    EXPECT_DOUBLE_EQ(summary.tasks[0].perSecond[1], 0.5);
    EXPECT_DOUBLE_EQ(summary.tasks[0].perSecond[2], 0.0);
    EXPECT_DOUBLE_EQ(summary.tasks[1].perSecond[1], 0.5);
    EXPECT_DOUBLE_EQ(summary.tasks[1].perSecond[2], 1.0) << "the last half second is all task 2's";
}

TEST(TraceSummary, AWaitLastsFromTheSwitchThatShowedItToTheOneThatShowedTheTaskOtherwise) {
    Trace trace = MakeTrace(1, {}, 10 * kMs);
    TraceState sem{TaskPhase::kWaiting, "SEM ID:14"};
    trace.initial = {{2, TraceState{TaskPhase::kWaiting, "DELAY"}}};
    // Task 1's first wait has no change that ends it: the switch back to task 1 at 4 ms does. Task
    // 2 turning ready at that moment opens no span, so three waits remain: 0 to 2, 2 to 4 and 6 to
    // 10 ms.
    trace.events = {SwitchEvent{2 * kMs, 2, 2, {{1, sem}}},                               // 2 runs, 1 waits
                    SwitchEvent{4 * kMs, 4, 1, {{2, TraceState{TaskPhase::kReady, {}}}}}, // 2 preempted
                    SwitchEvent{6 * kMs, 6, 2, {{1, TraceState{TaskPhase::kWaiting, "MBX ID:21"}}}}};
    std::vector<WaitSpan> waits = WaitsOf(trace);
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_EQ(waits[0].task, 2u);
    EXPECT_EQ(waits[0].cause, "DELAY");
    EXPECT_EQ(waits[0].endNs, 2 * kMs) << "ends when the task runs";
    EXPECT_EQ(waits[1].cause, "SEM ID:14");
    EXPECT_EQ(waits[1].startNs, 2 * kMs);
    EXPECT_EQ(waits[1].endNs, 4 * kMs) << "ends when task 1 runs again";
    EXPECT_EQ(waits[2].cause, "MBX ID:21");
    EXPECT_EQ(waits[2].endNs, 10 * kMs) << "still waiting at the end of the trace";
}

TEST(TaskStateDecoding, TheStateByteAndWaitObjectGiveThePhaseAndTheCause) {
    // The first number is the one a wait object is looked up by, the last the ID shown in the
    // cause. The two differ for 18, which has to read "SDTQ ID:17".
    WaitObjects objects;
    objects.Add(14, "SEM", 14);
    objects.Add(17, "RDTQ", 17);
    objects.Add(18, "SDTQ", 17);
    // With no wait object, 0xC4 reads as SLEEP and 0x84 as DELAY. Object 99 was never added, so
    // the task still counts as waiting but without a cause, and state bytes that match no phase
    // give kUnknown.
    const struct {
        uint8_t state;
        uint32_t waitObject;
        TaskPhase phase;
        const char* cause;
    } cases[] = {
        {0x02, 0, TaskPhase::kReady, ""},
        {0x10, 0, TaskPhase::kDormant, ""},
        {0x84, 14, TaskPhase::kWaiting, "SEM ID:14"},
        {0x04, 18, TaskPhase::kWaiting, "SDTQ ID:17"},
        {0xC4, 0, TaskPhase::kWaiting, "SLEEP"},
        {0x84, 0, TaskPhase::kWaiting, "DELAY"},
        {0x24, 17, TaskPhase::kWaiting, "RDTQ ID:17"},
        {0x04, 99, TaskPhase::kWaiting, ""},
        {0x00, 0, TaskPhase::kUnknown, ""},
        {0x08, 0, TaskPhase::kUnknown, ""},
    };
    for (const auto& c : cases) {
        TraceState state = DecodeTaskState(c.state, c.waitObject, objects);
        EXPECT_EQ(state.phase, c.phase) << "state 0x" << std::hex << unsigned{c.state};
        EXPECT_EQ(state.cause, c.cause) << "state 0x" << std::hex << unsigned{c.state};
    }
}

// A kernel's run field and clock, and a SysTick, in simulated memory.
class ClockTarget : public ::testing::Test {
protected:
    static constexpr uint32_t kSystbl = 0x20000100;
    // The SysTick block of a Cortex-M: the reload value lies at offset 4 and the current value,
    // which counts down, at offset 8.
    static constexpr uint32_t kSysTick = 0xE000E010;
    static constexpr uint32_t kInterruptControl = 0xE000ED04;
    // The timer counts reload + 1 steps a tick: 125000 steps in 10 ms make 80 ns each.
    static constexpr uint32_t kReload = 124999; // a 10 ms tick at 12.5 MHz
    void SetUp() override {
        target.Memory().Map(kSystbl, 0x40);
        target.Memory().Map(kSysTick, 0x10);
        target.Memory().Map(kInterruptControl, 4);
        // The run field ends where the clock begins, so the two lie side by side in memory.
        places.runAddress = kSystbl + 2;
        places.runSize = 2;
        places.clockAddress = kSystbl + 4;
        target.Memory().WriteU16(kSystbl + 2, 3);
        // The clock is 64 bits wide with its upper word first; these two writes make it 2^32 + 20
        // ms, which a reader of the lower word alone would get wrong.
        target.Memory().WriteU32(kSystbl + 4, 1);  // upper word of the milliseconds
        target.Memory().WriteU32(kSystbl + 8, 20); // lower word
        target.Memory().WriteU32(kSysTick + 4, kReload);
    }
    SimulatedTarget target;
    KernelPlaces places;
    WaitObjects objects;
};

TEST_F(ClockTarget, TheTimeIsTheKernelsClockPlusTheCountedPartOfTheTickAndAPendingTickCountsWhole) {
    const uint64_t clockNs = ((uint64_t{1} << 32) + 20) * kMs;
    // Half way, the timer stands at 62499, so 124999 - 62499 = 62500 steps of 80 ns have passed,
    // which is 5 ms. In the wrapped case bit 26 of the interrupt control register says that a tick
    // is pending: the kernel's clock has not counted it yet, so 10 ms are added to the single step
    // of 80 ns. Without that, time would seem to jump back at each wrap.
    const struct {
        const char* what;
        bool tickTimer;
        uint32_t current;
        uint32_t control;
        uint64_t expected;
    } cases[] = {
        {"at the start of a tick", true, kReload, 0, clockNs},
        {"half way through", true, (kReload + 1) / 2 - 1, 0, clockNs + 5 * kMs},
        {"wrapped, its interrupt pending", true, kReload - 1, 1u << 26, clockNs + 10 * kMs + 80},
        {"no tick timer", false, 0, 0, clockNs},
    };
    for (const auto& c : cases) {
        target.Memory().WriteU32(kSysTick + 8, c.current);
        target.Memory().WriteU32(kInterruptControl, c.control);
        KernelProbe probe(target, places, objects, 10 * kMs, c.tickTimer);
        KernelProbe::Now now;
        std::string error;
        ASSERT_TRUE(probe.ReadNow(now, error)) << c.what << ": " << error;
        EXPECT_EQ(now.run, 3u) << c.what;
        EXPECT_EQ(now.kernelMs, (uint64_t{1} << 32) + 20) << c.what;
        EXPECT_EQ(now.timeNs, c.expected) << c.what;
        // One timer step when the tick timer is used, otherwise the whole tick of 10 ms.
        EXPECT_DOUBLE_EQ(probe.ResolutionNs(), c.tickTimer ? 80.0 : 10.0 * kMs) << c.what;
    }
    // A reload of zero gives no tick length to divide by, so the kernel's clock alone is expected
    // although the tick timer is asked for.
    target.Memory().WriteU32(kSysTick + 4, 0); // not started yet
    KernelProbe idle(target, places, objects, 10 * kMs, true);
    KernelProbe::Now now;
    std::string error;
    ASSERT_TRUE(idle.ReadNow(now, error));
    EXPECT_EQ(now.timeNs, clockNs);
}

TEST_F(ClockTarget, AReadTheTargetRefusesEndsTheReadingWithItsPlace) {
    // Only the clock is moved to unmapped memory, yet the message has to name 0x20000102, the
    // address of the run field.
    places.clockAddress = 0x30000000; // unmapped
    KernelProbe probe(target, places, objects, 10 * kMs, true);
    KernelProbe::Now now;
    std::string error;
    EXPECT_FALSE(probe.ReadNow(now, error));
    EXPECT_NE(error.find("0x20000102"), std::string::npos) << error;
}

// No task runs until 1 ms, then task 1 until 3 ms, task 2 until 6 ms and task 1 again to the end.
// Task 1 therefore waits on the semaphore from 3 to 6 ms.
Trace WaitingTrace() {
    Trace trace = MakeTrace(kNoTask, {{1 * kMs, 1}, {3 * kMs, 2}, {6 * kMs, 1}}, 8 * kMs);
    trace.events[1].changes = {{1, TraceState{TaskPhase::kWaiting, "SEM ID:14"}}};
    trace.counters = {"SEM ID:14 count"};
    trace.samples = {{0, 0, 1}, {5 * kMs, 0, 0}};
    trace.runColour = 0xA0B48C;
    return trace;
}

TEST(TraceEventFile, ATraceWritesEventsAsTheFormatDocumentsThem) {
    std::string text = TraceEventsJson(WaitingTrace());
    EXPECT_EQ(CheckTraceEvents(text), std::vector<std::string>{});
    // The file counts in microseconds, so the wait from 3 to 6 ms has a ts of 3000.0 and a dur of
    // 3000.0.
    EXPECT_NE(
        text.find(R"("name":"SEM ID:14","cat":"wait","ph":"X","ts":3000.0,"dur":3000.0,"pid":1,"tid":1)"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("name":"thread_name","ph":"M","pid":1,"tid":2,"args":{"name":"2 two"})"),
              std::string::npos);
}

TEST(TraceEventFile, TheCheckerFindsWhatTheFormatForbids) {
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"no traceEvents", R"({"events":[]})"},
        {"a complete event without dur", R"({"traceEvents":[{"name":"a","ph":"X","ts":1,"pid":1,"tid":1}]})"},
        {"a counter of a text",
         R"({"traceEvents":[{"name":"c","ph":"C","ts":1,"pid":1,"tid":0,"args":{"v":"1"}}]})"},
        {"an undocumented metadata name",
         R"({"traceEvents":[{"name":"task_name","ph":"M","pid":1,"tid":1,"args":{"name":"x"}}]})"},
        {"a tid of a text", R"({"traceEvents":[{"name":"a","ph":"X","ts":1,"dur":1,"pid":1,"tid":"1"}]})"},
        {"slices overlapping in part",
         R"({"traceEvents":[{"name":"a","ph":"X","ts":1,"dur":5,"pid":1,"tid":1},
                                                          {"name":"b","ph":"X","ts":3,"dur":5,"pid":1,"tid":1}]})"},
        {"a display unit of seconds", R"({"traceEvents":[],"displayTimeUnit":"s"})"},
    };
    for (const auto& c : cases) {
        // Asks only that some fault is reported, not which, so each text should break just the
        // rule it is named for. The overlapping slices run from 1 to 6 and from 3 to 8
        // microseconds.
        EXPECT_FALSE(CheckTraceEvents(c.text).empty()) << c.what;
    }
}

TEST(TimelinePage, TextsFromTheTargetStayInsideTheDataAndTheRunsHaveThePluginsColour) {
    Trace trace = WaitingTrace();
    // Written raw into the page, this name would close the data's script element and start another
    // one.
    trace.tasks[0].name = "</script><script>alert(1)</script><!--";
    std::string page = TimelineHtml(trace, Summarize(trace));
    size_t data = page.find(R"(<script id="trace-data" type="application/json">)");
    ASSERT_NE(data, std::string::npos);
    size_t begin = page.find('>', data) + 1;
    // Takes the first closing tag after the data begins, as a browser would.
    size_t end = page.find("</script>", begin);
    std::string json = page.substr(begin, end - begin);
    EXPECT_EQ(json.find('<'), std::string::npos) << json;
    // Needed besides the search for '<': a raw name would cut the substring off just before its
    // own closing tag, leaving no '<' to find.
    EXPECT_NE(json.find(R"(\u003c/script>\u003cscript>alert(1))"), std::string::npos) << json;
    // The colour 0xA0B48C keeps red in its lowest byte, so its bytes are reversed for the page:
    // 8C, B4, A0.
    EXPECT_NE(json.find(R"("runColour":"#8CB4A0")"), std::string::npos) << json;
    EXPECT_EQ(page.find(" src="), std::string::npos) << "the page loads nothing";
}

} // namespace
