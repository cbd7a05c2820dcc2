// Records a trace of a live target: a write watchpoint on the kernel's
// running-task field stops the target at every task switch; the recorder
// reads the time and the states the switch changed and lets it go on. A
// server without write watchpoints gets a sampled trace instead: the target
// is stopped every sample interval and the running task recorded. Either
// way the watchpoint is removed and the target halted when Record returns,
// unless the connection itself broke down.
#pragma once

#include "kernel_probe.h"
#include "trace_model.h"

#include "live_target.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>

struct RecorderSettings {
    uint64_t durationNs = 0;      // target time to trace; 0: until interrupted
    unsigned sampleMs = 10;       // wall time between the stops of a sampled trace
    uint64_t counterPeriodNs = 0; // counters are sampled at the first stop of each period; 0: never
    size_t maxEvents = 1000000;   // the trace ends when it holds this many events
    std::function<bool()> interrupted;
    FILE* log = stderr; // where the reason for a sampled trace is told
};

class TraceRecorder {
public:
    // Samples the counters at target time `timeNs` into the trace; false with a reason.
    using CounterSampler = std::function<bool(uint64_t timeNs, Trace& trace, std::string& error)>;

    TraceRecorder(LiveTarget& target, KernelProbe& probe, const RecorderSettings& settings,
                  CounterSampler counters)
        : target_(target), probe_(probe), settings_(settings), counters_(std::move(counters)) {}
    // A watchpoint still set (Record left by an exception) is removed.
    ~TraceRecorder();
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    // Fills the trace's span, first task, initial states and events (its
    // tasks are set already); false with a one-line reason.
    bool Record(Trace& trace, std::string& error);
    // Whether the trace ended because it was full.
    bool Full() const { return full_; }
    // The target's stops so far: watchpoint hits, samples and halts to read the clock.
    unsigned long Stops() const { return stops_; }

private:
    bool Loop(Trace& trace, std::string& error);
    // The stop after a continue: a watchpoint hit is stepped past the write.
    bool NextStop(unsigned waitMs, std::string& error);
    bool RecordStop(Trace& trace, std::string& error);
    bool Watch(bool insert, std::string& reply, std::string& error, GdbRemote::WatchResult& result);

    LiveTarget& target_;
    KernelProbe& probe_;
    RecorderSettings settings_;
    CounterSampler counters_;
    bool watching_ = false;
    bool full_ = false;
    bool lastHit_ = false; // the last stop was the watchpoint's
    unsigned long stops_ = 0;
    uint32_t current_ = kNoTask;
    uint64_t nextCounterNs_ = 0;
    std::map<uint32_t, TraceState> known_;
};
