// A scheduling trace of a live target: the kernel's tasks, every task switch
// with its target time and the task states it changed, and samples of
// kernel object counts. Times are nanoseconds of the kernel's clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint64_t kNsPerSecond = 1000000000;
constexpr uint64_t kNsPerMs = 1000000;
constexpr uint32_t kNoTask = 0; // no task runs (before the first dispatch)

enum class TaskPhase { kUnknown, kRunning, kReady, kWaiting, kDormant };

struct TraceState {
    TaskPhase phase = TaskPhase::kUnknown;
    std::string cause; // while waiting: "SEM ID:14", "SLEEP", "DELAY", ...

    bool operator==(const TraceState& other) const { return phase == other.phase && cause == other.cause; }
    bool operator!=(const TraceState& other) const { return !(*this == other); }
};

struct TraceTask {
    uint32_t id = 0;
    std::string name;
};

struct StateChange {
    uint32_t task = 0;
    TraceState state;
};

// A stop of the trace: a switch to `to` (every switch of a watched trace),
// or, in a sampled trace, the task found running at a periodic stop.
struct SwitchEvent {
    uint64_t timeNs = 0;
    uint64_t kernelMs = 0; // the kernel's own clock, at its tick's resolution
    uint32_t to = kNoTask;
    std::vector<StateChange>
        changes; // the states, other than `to` running, that changed since the last event
};

struct CounterSample {
    uint64_t timeNs = 0;
    size_t counter = 0; // index into Trace::counters
    int64_t value = 0;
};

struct TraceCost {
    unsigned long stops = 0;    // stops of the target: watchpoint hits, or samples
    unsigned long requests = 0; // packets sent to the target's server while tracing
    double wallMs = 0;          // wall time the trace took
};

struct Trace {
    std::string program;          // the firmware's file name
    std::vector<TraceTask> tasks; // in the Tasks pane's order
    uint64_t startNs = 0;         // the traced span of target time
    uint64_t endNs = 0;
    uint64_t startKernelMs = 0;       // the kernel's own clock at the start
    uint32_t firstTask = kNoTask;     // the task running at the start
    std::vector<StateChange> initial; // the task states at the start
    std::vector<SwitchEvent> events;
    std::vector<std::string> counters; // e.g. "SEM ID:14 count"
    std::vector<CounterSample> samples;
    bool sampled = false;    // from periodic stops: shares are estimates, short runs are missed
    double resolutionNs = 0; // what one count of the tick timer is worth (the tick, without one)
    uint32_t runColour = 0;  // the plug-in's colour of the running task (0x00BBGGRR)
    TraceCost cost;
};
