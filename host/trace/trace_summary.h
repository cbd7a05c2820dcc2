// What a trace says about each task: its CPU share over the traced time and
// per second of it, how often it ran, its longest and mean run; and the time
// no task ran. The run times of the tasks and of "no task" add up to the
// traced time exactly, so the shares add up to 100 %.
#pragma once

#include "trace_model.h"

#include <cstdint>
#include <string>
#include <vector>

struct TaskFigures {
    uint32_t id = kNoTask;
    std::string name;
    uint64_t runNs = 0;
    unsigned runs = 0; // runs begun or going on in the traced time
    uint64_t longestNs = 0;
    double share = 0;              // of the traced time, 0 to 1
    std::vector<double> perSecond; // share of each second of target time (the last one may be shorter)

    uint64_t MeanNs() const { return runs == 0 ? 0 : runNs / runs; }
};

struct TraceSummary {
    uint64_t tracedNs = 0;
    unsigned switches = 0;          // changes of the running task
    std::vector<TaskFigures> tasks; // in the trace's task order
    TaskFigures idle;               // the time no task ran
    bool sampled = false;
};

TraceSummary Summarize(const Trace& trace);

// A run of a task: [startNs, endNs) of target time.
struct RunSpan {
    uint32_t task = kNoTask;
    uint64_t startNs = 0;
    uint64_t endNs = 0;
    uint64_t kernelMs = 0; // the kernel's own clock when the run began
};

// The trace as runs, in time order, "no task" included; consecutive events
// of the same task make one run.
std::vector<RunSpan> RunsOf(const Trace& trace);

// A span in which a task waited, with the cause as the trace saw it.
struct WaitSpan {
    uint32_t task = kNoTask;
    std::string cause;
    uint64_t startNs = 0;
    uint64_t endNs = 0;
};

// The waiting spans of every task, from the event that showed the task
// waiting to the event that showed it otherwise (or the end of the trace).
std::vector<WaitSpan> WaitsOf(const Trace& trace);
