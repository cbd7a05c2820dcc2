#include "trace_summary.h"

#include <algorithm>
#include <map>

std::vector<RunSpan> RunsOf(const Trace& trace) {
    std::vector<RunSpan> runs;
    RunSpan current{trace.firstTask, trace.startNs, trace.startNs, trace.startKernelMs};
    for (const SwitchEvent& event : trace.events) {
        uint64_t at = std::clamp(event.timeNs, current.startNs, trace.endNs);
        if (event.to == current.task) {
            continue;
        }
        current.endNs = at;
        runs.push_back(current);
        current = RunSpan{event.to, at, at, event.kernelMs};
    }
    current.endNs = std::max(current.startNs, trace.endNs);
    runs.push_back(current);
    return runs;
}

std::vector<WaitSpan> WaitsOf(const Trace& trace) {
    std::vector<WaitSpan> spans;
    std::map<uint32_t, WaitSpan> open;
    auto apply = [&](uint32_t task, const TraceState& state, uint64_t at) {
        auto found = open.find(task);
        if (found != open.end()) {
            if (state.phase == TaskPhase::kWaiting && state.cause == found->second.cause) {
                return;
            }
            found->second.endNs = at;
            spans.push_back(found->second);
            open.erase(found);
        }
        if (state.phase == TaskPhase::kWaiting) {
            open[task] = WaitSpan{task, state.cause, at, at};
        }
    };
    for (const StateChange& change : trace.initial) {
        apply(change.task, change.state, trace.startNs);
    }
    for (const SwitchEvent& event : trace.events) {
        for (const StateChange& change : event.changes) {
            apply(change.task, change.state, event.timeNs);
        }
        apply(event.to, TraceState{TaskPhase::kRunning, {}}, event.timeNs);
    }
    for (auto& [task, span] : open) {
        span.endNs = trace.endNs;
        spans.push_back(span);
    }
    std::sort(spans.begin(), spans.end(), [](const WaitSpan& a, const WaitSpan& b) {
        return a.startNs != b.startNs ? a.startNs < b.startNs : a.task < b.task;
    });
    return spans;
}

namespace {

// Adds [start, end) to the task's run time in each second it covers.
void AddToSeconds(std::vector<uint64_t>& seconds, uint64_t origin, uint64_t start, uint64_t end) {
    while (start < end) {
        size_t second = static_cast<size_t>((start - origin) / kNsPerSecond);
        uint64_t secondEnd = origin + (second + 1) * kNsPerSecond;
        uint64_t part = std::min(end, secondEnd) - start;
        seconds[second] += part;
        start += part;
    }
}

} // namespace

TraceSummary Summarize(const Trace& trace) {
    TraceSummary summary;
    summary.sampled = trace.sampled;
    summary.tracedNs = trace.endNs > trace.startNs ? trace.endNs - trace.startNs : 0;
    size_t secondCount = static_cast<size_t>((summary.tracedNs + kNsPerSecond - 1) / kNsPerSecond);

    std::map<uint32_t, size_t> index; // task id -> its figures in summary.tasks
    for (const TraceTask& task : trace.tasks) {
        index[task.id] = summary.tasks.size();
        TaskFigures figures;
        figures.id = task.id;
        figures.name = task.name;
        summary.tasks.push_back(figures);
    }
    summary.idle.id = kNoTask;
    std::vector<std::vector<uint64_t>> seconds(summary.tasks.size() + 1, std::vector<uint64_t>(secondCount));

    std::vector<RunSpan> runs = RunsOf(trace);
    summary.switches = runs.empty() ? 0 : static_cast<unsigned>(runs.size() - 1);
    for (const RunSpan& run : runs) {
        if (run.task != kNoTask && index.find(run.task) == index.end()) {
            // A task the Tasks pane did not show (created since): its own row.
            index[run.task] = summary.tasks.size();
            TaskFigures figures;
            figures.id = run.task;
            figures.name = "task " + std::to_string(run.task);
            summary.tasks.push_back(figures);
            seconds.insert(seconds.end() - 1, std::vector<uint64_t>(secondCount));
        }
    }
    for (const RunSpan& run : runs) {
        bool idle = run.task == kNoTask;
        size_t slot = idle ? seconds.size() - 1 : index[run.task];
        TaskFigures& figures = idle ? summary.idle : summary.tasks[slot];
        uint64_t length = run.endNs - run.startNs;
        figures.runNs += length;
        figures.longestNs = std::max(figures.longestNs, length);
        // A span of no task is no run; a zero-length run at the trace's end is none either.
        if (!idle && (length > 0 || run.startNs < trace.endNs)) {
            ++figures.runs;
        }
        AddToSeconds(seconds[slot], trace.startNs, run.startNs, run.endNs);
    }
    auto finish = [&](TaskFigures& figures, const std::vector<uint64_t>& perSecond) {
        figures.share = summary.tracedNs == 0 ? 0 : static_cast<double>(figures.runNs) / summary.tracedNs;
        for (size_t s = 0; s < perSecond.size(); ++s) {
            uint64_t length = std::min(kNsPerSecond, summary.tracedNs - s * kNsPerSecond);
            figures.perSecond.push_back(static_cast<double>(perSecond[s]) / length);
        }
    };
    for (size_t t = 0; t < summary.tasks.size(); ++t) {
        finish(summary.tasks[t], seconds[t]);
    }
    finish(summary.idle, seconds.back());
    return summary;
}
