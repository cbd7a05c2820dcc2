#include "trace_events.h"

#include "trace_summary.h"

#include "json_output.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kProcess = 1;
constexpr double kNsPerUs = 1000.0;
constexpr char kRunName[] = "running";
constexpr char kNoTaskName[] = "(no task)";

double Microseconds(uint64_t ns) {
    return static_cast<double>(ns) / kNsPerUs;
}

uint32_t ThreadOf(uint32_t task) {
    return task == kNoTask ? kNoTaskThread : task;
}

Json Metadata(const char* name, uint32_t thread, const Json& args) {
    return Json{{"name", name}, {"ph", "M"}, {"pid", kProcess}, {"tid", thread}, {"args", args}};
}

Json Complete(const std::string& name, const char* category, uint32_t thread, uint64_t startNs,
              uint64_t endNs) {
    return Json{{"name", name},
                {"cat", category},
                {"ph", "X"},
                {"ts", Microseconds(startNs)},
                {"dur", Microseconds(endNs - startNs)},
                {"pid", kProcess},
                {"tid", thread}};
}

// A run, with the kernel's own clock when it began (what the task itself
// would read as the time).
Json Run(const RunSpan& run) {
    Json event = Complete(kRunName, "run", ThreadOf(run.task), run.startNs, run.endNs);
    event["args"] = {{"kernelMs", run.kernelMs}};
    return event;
}

} // namespace

std::string TraceEventsJson(const Trace& trace) {
    Json events = Json::array();
    events.push_back(Metadata("process_name", 0, {{"name", JsonText(trace.program)}}));
    auto name = [&](uint32_t task, const std::string& shown) {
        events.push_back(Metadata("thread_name", ThreadOf(task), {{"name", JsonText(shown)}}));
        events.push_back(Metadata("thread_sort_index", ThreadOf(task), {{"sort_index", ThreadOf(task)}}));
    };
    for (const TraceTask& task : trace.tasks) {
        name(task.id, std::to_string(task.id) + " " + task.name);
    }
    name(kNoTask, kNoTaskName);

    for (const RunSpan& run : RunsOf(trace)) {
        if (run.endNs > run.startNs || run.task != kNoTask) {
            events.push_back(Run(run));
        }
    }
    for (const WaitSpan& wait : WaitsOf(trace)) {
        events.push_back(Complete(wait.cause.empty() ? "WAITING" : wait.cause, "wait", ThreadOf(wait.task),
                                  wait.startNs, wait.endNs));
    }
    for (const CounterSample& sample : trace.samples) {
        events.push_back(Json{{"name", trace.counters[sample.counter]},
                              {"ph", "C"},
                              {"ts", Microseconds(sample.timeNs)},
                              {"pid", kProcess},
                              {"tid", 0},
                              {"args", {{"value", sample.value}}}});
    }
    Json document{{"traceEvents", events},
                  {"displayTimeUnit", "ns"},
                  {"otherData",
                   {{"program", JsonText(trace.program)},
                    {"sampled", trace.sampled},
                    {"resolutionNs", trace.resolutionNs},
                    {"startUs", Microseconds(trace.startNs)},
                    {"endUs", Microseconds(trace.endNs)}}}};
    // Texts from the target are escaped: the file is plain ASCII.
    return document.dump(-1, ' ', true) + "\n";
}
