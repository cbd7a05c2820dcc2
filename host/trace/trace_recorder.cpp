#include "trace_recorder.h"

#include <algorithm>

namespace {

constexpr char kWatchHit[] = "watch:";
constexpr unsigned kMinWaitMs = 1;
// Without a duration, how long a wait for a switch lasts before the target
// is halted to read its clock (a trace of a target that never switches still ends on Ctrl-C).
constexpr unsigned kOpenWaitMs = 1000;
// How much longer than asked a watched trace waits for a switch to end at.
constexpr uint64_t kEndGraceNs = 100 * kNsPerMs;

std::string Shown(const std::string& reply) {
    return reply.empty() ? "an empty reply" : "'" + reply + "'";
}

} // namespace

TraceRecorder::~TraceRecorder() {
    if (watching_ && target_.Failure().empty()) {
        std::string reply;
        std::string error;
        GdbRemote::WatchResult result = GdbRemote::WatchResult::kOk;
        Watch(false, reply, error, result);
    }
}

bool TraceRecorder::Watch(bool insert, std::string& reply, std::string& error,
                          GdbRemote::WatchResult& result) {
    const KernelPlaces& places = probe_.Places();
    result = target_.Remote().WriteWatchpoint(insert, places.runAddress, places.runSize, reply, error);
    if (result == GdbRemote::WatchResult::kFailed) {
        return target_.Fail(error);
    }
    return true;
}

bool TraceRecorder::Record(Trace& trace, std::string& error) {
    KernelProbe::Now start;
    if (!probe_.ReadNow(start, error)) {
        return false;
    }
    uint64_t now = start.timeNs;
    current_ = start.run;
    trace.startNs = now;
    trace.endNs = now;
    trace.startKernelMs = start.kernelMs;
    trace.firstTask = current_;
    std::vector<uint32_t> all;
    for (const TraceTask& task : trace.tasks) {
        all.push_back(task.id);
    }
    if (!probe_.ReadStates(all, trace.initial, error)) {
        return false;
    }
    for (StateChange& change : trace.initial) {
        if (change.task == current_) {
            change.state = TraceState{TaskPhase::kRunning, {}};
        }
        known_[change.task] = change.state;
    }
    nextCounterNs_ = now;
    if (counters_ && settings_.counterPeriodNs != 0 && !counters_(now, trace, error)) {
        return false;
    }
    nextCounterNs_ = now + settings_.counterPeriodNs;

    std::string reply;
    GdbRemote::WatchResult result = GdbRemote::WatchResult::kOk;
    if (!Watch(true, reply, error, result)) {
        return false;
    }
    watching_ = result == GdbRemote::WatchResult::kOk;
    if (!watching_) {
        trace.sampled = true;
        std::fprintf(settings_.log,
                     "corvane-host: the target's server sets no write watchpoint (it answered %s to 'Z2'): "
                     "a sampled trace instead, a stop every %u ms\n",
                     Shown(reply).c_str(), settings_.sampleMs);
    }
    std::string span = settings_.durationNs == 0
                           ? std::string("until Ctrl-C")
                           : "for " + std::to_string(settings_.durationNs / kNsPerMs) + " ms of target time";
    std::fprintf(settings_.log, "corvane-host: tracing the task switches of '%s' %s\n", trace.program.c_str(),
                 span.c_str());
    std::fflush(settings_.log);
    bool recorded = Loop(trace, error);
    if (watching_ && target_.Failure().empty()) {
        // Removed whatever ended the trace: the target is halted here.
        std::string removeError;
        bool removed = Watch(false, reply, removeError, result) && result == GdbRemote::WatchResult::kOk;
        watching_ = !removed;
        if (!removed && recorded) {
            error = removeError.empty() ? "the server did not remove the watchpoint (" + Shown(reply) + ")"
                                        : removeError;
            recorded = false;
        }
    }
    trace.resolutionNs = probe_.ResolutionNs();
    return recorded;
}

bool TraceRecorder::Loop(Trace& trace, std::string& error) {
    auto interrupted = [this] { return settings_.interrupted && settings_.interrupted(); };
    while (!interrupted()) {
        unsigned waitMs = kOpenWaitMs;
        if (!watching_) {
            waitMs = settings_.sampleMs;
        } else if (settings_.durationNs != 0 && trace.endNs < trace.startNs + settings_.durationNs) {
            // The target's time left, taken as wall time: the clock is read again then.
            uint64_t left = trace.startNs + settings_.durationNs - trace.endNs;
            waitMs = static_cast<unsigned>(std::clamp<uint64_t>(left / kNsPerMs, kMinWaitMs, kOpenWaitMs));
        }
        if (!NextStop(waitMs, error) || !RecordStop(trace, error)) {
            return false;
        }
        // A watched trace ends at a switch, so that it holds the kernel's
        // every switch up to its end (a halt in between might fall between
        // the kernel's decision and its write of the running task); one that
        // sees no switch for a while after its time ends at any stop.
        uint64_t traced = trace.endNs - trace.startNs;
        if (settings_.durationNs != 0 && traced >= settings_.durationNs &&
            (lastHit_ || !watching_ || traced >= settings_.durationNs + kEndGraceNs)) {
            break;
        }
        if (trace.events.size() >= settings_.maxEvents) {
            full_ = true;
            break;
        }
    }
    return true;
}

bool TraceRecorder::NextStop(unsigned waitMs, std::string& error) {
    GdbRemote& remote = target_.Remote();
    std::string stop;
    if (!remote.RunUntilStop(waitMs, settings_.interrupted, stop, error)) {
        return target_.Fail(error);
    }
    ++stops_;
    lastHit_ = watching_ && stop.find(kWatchHit) != std::string::npos;
    if (!lastHit_) {
        return true;
    }
    // The server stops before the write (as QEMU does): step over it with the
    // watchpoint out of the way, so that the field holds the new task.
    std::string reply;
    GdbRemote::WatchResult result = GdbRemote::WatchResult::kOk;
    if (!Watch(false, reply, error, result)) {
        return false;
    }
    if (result != GdbRemote::WatchResult::kOk) {
        error = "the server did not remove the watchpoint to step past the write (" + Shown(reply) + ")";
        return false;
    }
    if (!remote.StepInstruction(error)) {
        return target_.Fail(error);
    }
    if (!Watch(true, reply, error, result)) {
        return false;
    }
    if (result != GdbRemote::WatchResult::kOk) {
        watching_ = false;
        error = "the server took the watchpoint once, then refused it again (" + Shown(reply) + ")";
        return false;
    }
    return true;
}

bool TraceRecorder::RecordStop(Trace& trace, std::string& error) {
    KernelProbe::Now read;
    if (!probe_.ReadNow(read, error)) {
        return false;
    }
    uint32_t run = read.run;
    uint64_t now = std::max(read.timeNs, trace.endNs); // the clock never goes back
    trace.endNs = now;
    if (!watching_) {
        trace.events.push_back(SwitchEvent{now, read.kernelMs, run, {}});
        current_ = run;
    } else if (run != current_) {
        // The outgoing task, and those whose state may have changed without a
        // switch: released from a wait or activated while another ran.
        std::vector<uint32_t> asked;
        for (const auto& [task, state] : known_) {
            bool settled = state.phase == TaskPhase::kReady || state.phase == TaskPhase::kRunning;
            if (task != run && (task == current_ || !settled)) {
                asked.push_back(task);
            }
        }
        std::vector<StateChange> states;
        if (!probe_.ReadStates(asked, states, error)) {
            return false;
        }
        SwitchEvent event{now, read.kernelMs, run, {}};
        for (const StateChange& state : states) {
            if (known_[state.task] != state.state) {
                known_[state.task] = state.state;
                event.changes.push_back(state);
            }
        }
        known_[run] = TraceState{TaskPhase::kRunning, {}};
        trace.events.push_back(std::move(event));
        current_ = run;
    }
    if (counters_ && settings_.counterPeriodNs != 0 && now >= nextCounterNs_) {
        if (!counters_(now, trace, error)) {
            return false;
        }
        nextCounterNs_ = now - (now - trace.startNs) % settings_.counterPeriodNs + settings_.counterPeriodNs;
    }
    return true;
}
