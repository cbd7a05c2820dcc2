/*
 * Carries one trace from connecting to the target through to the written files and printed
 * summary. The plug-in's panes are read first, because the task list, tick and wait objects they
 * show are needed to locate the kernel's fields and to build the probe. The recorder then drives
 * the probe and calls back here to sample object counters into the same trace. The panes are
 * closed and the target is left before output is written. Failures up to the end of recording go
 * through one exit path that also releases the target.
 */
#include "run_trace.h"

#include "kernel_probe.h"
#include "timeline_html.h"
#include "trace_events.h"
#include "trace_recorder.h"
#include "trace_report.h"
#include "trace_summary.h"

#include "cost.h"
#include "host_session.h"
#include "live_source.h"
#include "real_target.h"
#include "session_runner.h"
#include "thread_table.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace {

// These strings are compared with the plug-in's view labels, column titles and row texts, so they
// must match what it shows.
constexpr char kTasksView[] = "Tasks";
constexpr char kSystemView[] = "System";
constexpr char kIdColumn[] = "ID";
constexpr char kParameterColumn[] = "Parameter";
constexpr char kValueColumn[] = "Value";
constexpr char kTickRow[] = "Tick Time";
constexpr char kCortexM[] = "Cortex-M";
constexpr double kUsPerMs = 1000.0;
// The colour of runs when the Tasks pane coloured no row (no task ran at its stops).
constexpr uint32_t kUncolouredRun = 0x00A0A0A0;

// The views whose objects tasks wait on: the cause a wait on each object
// shows (a data queue's sending side is the next ID).
struct WaitView {
    const char* label;
    const char* prefix;
    const char* sendPrefix; // or null
};
constexpr WaitView kWaitViews[] = {
    // label, prefix, sendPrefix
    {"Semaphore", "SEM", nullptr}, {"Event Flag", "FLG", nullptr},  {"Data Queue", "RDTQ", "SDTQ"},
    {"MailBox", "MBX", nullptr},   {"Memory Pool", "MPF", nullptr},
};

// The counts the trace samples: a column of an object view, per object.
struct CounterView {
    const char* label;
    const char* column;
    const char* before; // the counter's name: before, the object's ID, after
    const char* after;
};
// Each label must also occur in kWaitViews: counters are attached only to panes opened for that
// table, and one without a match would not be sampled.
constexpr CounterView kCounterViews[] = {
    // label, column, before, after
    {"Semaphore", "Count", "SEM ID:", " count"},
    {"Data Queue", "Queue Count", "DTQ ID:", " count"},
    {"Memory Pool", "Free Blocks", "MPF ID:", " free blocks"},
};

// The number may end the text or be followed by a blank, so "10 ms" gives 10 while "10ms" fails.
// errno is cleared first because strtoul sets it on overflow but does not reset it on success.
bool Number(const std::string& text, unsigned long& value) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text.c_str(), &end, 10);
    return errno == 0 && (*end == '\0' || *end == ' ');
}

// Each row's text of one column, by the row's object ID.
std::vector<std::pair<uint32_t, std::string>> ColumnById(const PaneSnapshot& pane, const std::string& title) {
    std::vector<std::pair<uint32_t, std::string>> cells;
    int id = ColumnOf(pane, kIdColumn);
    int column = ColumnOf(pane, title);
    // A pane without either column gives an empty list, which callers treat as having no objects.
    if (id < 0 || column < 0) {
        return cells;
    }
    for (const std::vector<CellView>& row : pane.rows) {
        unsigned long number = 0;
        // Testing the larger index covers both columns. Rows that are too short, or whose ID cell
        // does not start with a number, are passed over.
        if (static_cast<size_t>(std::max(id, column)) < row.size() && Number(row[id].text, number)) {
            cells.emplace_back(static_cast<uint32_t>(number), row[column].text);
        }
    }
    return cells;
}

// The kernel's tick from the System pane ("10 ms"), in nanoseconds; 0 when it shows none.
uint64_t TickNs(const PaneSnapshot& pane) {
    int parameter = ColumnOf(pane, kParameterColumn);
    int value = ColumnOf(pane, kValueColumn);
    for (const std::vector<CellView>& row : pane.rows) {
        unsigned long ms = 0;
        if (parameter >= 0 && value >= 0 && static_cast<size_t>(std::max(parameter, value)) < row.size() &&
            row[parameter].text == kTickRow && Number(row[value].text, ms)) {
            return ms * kNsPerMs;
        }
    }
    return 0;
}

// Takes the first coloured cell in row order, so the result depends on the Tasks pane colouring
// just the running task's row.
uint32_t RunColour(const PaneSnapshot& tasks) {
    for (const std::vector<CellView>& row : tasks.rows) {
        for (const CellView& cell : row) {
            if (cell.colour) {
                return *cell.colour;
            }
        }
    }
    return kUncolouredRun;
}

bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that it runs even after a short write. It also flushes buffered data,
    // so a full disk may show up only here.
    written = std::fclose(file) == 0 && written;
    if (!written) {
        error = "cannot write '" + path + "'";
    }
    return written;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class TraceRun {
public:
    TraceRun(const TraceConfig& config, const TraceStreams& streams) : config_(config), streams_(streams) {}

    int Run(BootDllFn bootDll);

private:
    int Fail(int status, const std::string& error);
    // Leaves the target as it was found (once it is open); a reason when that fails, or empty.
    std::string Leave();
    HostPane* Open(const char* label);
    bool LearnKernel(std::string& error);
    bool SampleCounters(uint64_t timeNs, Trace& trace, std::string& error);

    // Both are references to the caller's objects, which must outlive the run.
    const TraceConfig& config_;
    const TraceStreams& streams_;
    // Stays null until the target has been opened, which is how Leave knows whether there is
    // anything to release.
    std::unique_ptr<LiveSource> source_; // the program's file and the live target behind its server
    HostSession session_;
    Trace trace_;
    HostPane* tasks_ = nullptr;
    WaitObjects objects_;
    std::vector<std::pair<HostPane*, const CounterView*>> counterPanes_;
    // Maps a counter's name to its index in the trace's counter list, so the same object keeps one
    // index across stops.
    std::map<std::string, size_t> counterIndex_;
    uint64_t tickNs_ = 0;
};

std::string TraceRun::Leave() {
    std::string left;
    if (source_ != nullptr) {
        source_->Leave(left);
    }
    return left;
}

// The target is released before the message is printed, so a problem with leaving it joins the
// same line after "; ". The temporary string behind c_str() lives until the fprintf call ends.
int TraceRun::Fail(int status, const std::string& error) {
    session_.CloseAll();
    std::string left = Leave();
    std::fprintf(streams_.err, "corvane-host: %s%s\n", error.c_str(),
                 left.empty() ? "" : ("; " + left).c_str());
    return status;
}

HostPane* TraceRun::Open(const char* label) {
    const RegisteredView* view = session_.FindView(label);
    return view == nullptr ? nullptr : session_.Open(view->label);
}

// What the panes show at the first stop: the tasks, the tick, the objects.
bool TraceRun::LearnKernel(std::string& error) {
    tasks_ = Open(kTasksView);
    HostPane* system = Open(kSystemView);
    if (tasks_ == nullptr || system == nullptr) {
        error = "the plug-in has no Tasks or System view";
        return false;
    }
    ThreadTable threads = ThreadTable::FromTasksPane(session_.Snapshot(*tasks_));
    for (uint32_t id : threads.Ids()) {
        if (const TaskThread* task = threads.Find(id)) {
            trace_.tasks.push_back(TraceTask{task->id, task->name});
        }
    }
    uint64_t tickNs = TickNs(session_.Snapshot(*system));
    if (trace_.tasks.empty() || tickNs == 0) {
        error =
            "no Corvane kernel found on the target: the Tasks pane lists no task, or the System pane no tick";
        return false;
    }
    tickNs_ = tickNs;
    for (const WaitView& wait : kWaitViews) {
        if (HostPane* pane = Open(wait.label)) {
            // Only the IDs are wanted here, so the ID column doubles as the value column.
            for (const auto& [id, unused] : ColumnById(session_.Snapshot(*pane), kIdColumn)) {
                objects_.Add(id, wait.prefix, id);
                if (wait.sendPrefix != nullptr) {
                    // For a data queue with ID 5 this records 6 as "SDTQ ID:5", next to 5 as "RDTQ
                    // ID:5".
                    objects_.Add(id + 1, wait.sendPrefix, id);
                }
            }
            // Views without a counter, such as the mailbox, match nothing here and only supply
            // wait causes.
            for (const CounterView& counter : kCounterViews) {
                if (std::strcmp(counter.label, wait.label) == 0) {
                    counterPanes_.emplace_back(pane, &counter);
                }
            }
        }
    }
    // The snapshots above return no status, so a target that failed while the panes were being
    // filled is noticed by this check.
    return session_.CheckTarget(error);
}

bool TraceRun::SampleCounters(uint64_t timeNs, Trace& trace, std::string& error) {
    for (auto& [pane, counter] : counterPanes_) {
        // The pane is told of the stop before its snapshot is taken, the same order Run uses for
        // the Tasks pane after recording.
        session_.TargetStop(*pane);
        for (const auto& [id, text] : ColumnById(session_.Snapshot(*pane), counter->column)) {
            unsigned long value = 0;
            // A cell that shows no number leaves a gap in that counter's samples and does not end
            // the trace.
            if (!Number(text, value)) {
                continue;
            }
            std::string name = counter->before + std::to_string(id) + counter->after;
            // The size is taken before the push, so it is the index the new name will get; for a
            // known name, emplace keeps the old index. An object first seen in mid-trace takes the
            // next free one. This holds only while the same trace is passed at each stop.
            auto [slot, added] = counterIndex_.emplace(name, trace.counters.size());
            if (added) {
                trace.counters.push_back(name);
            }
            trace.samples.push_back(CounterSample{timeNs, slot->second, static_cast<int64_t>(value)});
        }
    }
    return session_.CheckTarget(error);
}

int TraceRun::Run(BootDllFn bootDll) {
    std::string error;
    RealTargetConfig targetConfig;
    targetConfig.elf = config_.elf;
    targetConfig.gdb = config_.gdb;
    targetConfig.replyTimeoutMs = config_.timeoutMs;
    targetConfig.haltOnExit = config_.haltOnExit;
    targetConfig.interrupted = config_.interrupted;
    targetConfig.connectMs = config_.connectMs;
    targetConfig.retrying = [this](const std::string& line) {
        std::fprintf(streams_.err, "corvane-host: %s\n", line.c_str());
        // Flushed at once so that the line is visible while the connection is still being tried.
        std::fflush(streams_.err);
    };
    source_ = OpenLiveTarget(targetConfig, error);
    if (source_ == nullptr) {
        return Fail(exit_status::kFailure, error);
    }
    LiveTarget& target = source_->Target();
    SessionStart start;
    if (!session_.Begin(bootDll, &target, config_.device, start, error)) {
        return Fail(exit_status::kFailure, error);
    }
    if (!LearnKernel(error)) {
        // A target that still answers means there is no kernel to trace, while a broken one is a
        // general failure. The check writes to its own string so that the reason from LearnKernel
        // is what gets printed.
        std::string broken;
        return Fail(session_.CheckTarget(broken) ? exit_status::kNoKernel : exit_status::kFailure, error);
    }
    trace_.program = BaseName(config_.elf);
    KernelPlaces places;
    if (!FindKernelPlaces(target.Symbols(), target, trace_.tasks, places, error)) {
        return Fail(exit_status::kFailure, error);
    }
    // The probe keeps references to the target, the places and the wait objects, so they have to
    // stay alive and in place until recording ends. The tick timer is used only when the device
    // name contains "Cortex-M".
    KernelProbe probe(target, places, objects_, tickNs_, config_.device.find(kCortexM) != std::string::npos);
    RecorderSettings settings;
    // Widened before multiplying: 5000 ms is already 5,000,000,000 ns, more than 32 bits hold.
    settings.durationNs = uint64_t{config_.durationMs} * kNsPerMs;
    settings.sampleMs = config_.sampleMs;
    settings.counterPeriodNs = tickNs_;
    settings.interrupted = config_.interrupted;
    settings.log = streams_.err;
    TraceRecorder recorder(target, probe, settings, [this](uint64_t timeNs, Trace& trace, std::string& why) {
        return SampleCounters(timeNs, trace, why);
    });

    CostMeter meter(target.Counter());
    bool recorded = recorder.Record(trace_, error);
    // Taken straight after recording and before the result is checked, so the cost leaves out both
    // the setup and the final pane refresh.
    Cost took = meter.Taken();
    trace_.cost =
        TraceCost{recorder.Stops(), took.packets, static_cast<double>(took.microseconds) / kUsPerMs};
    if (!recorded) {
        return Fail(exit_status::kFailure, error);
    }
    if (recorder.Full()) {
        std::fprintf(streams_.err, "corvane-host: the trace ended when it held %zu switches\n",
                     trace_.events.size());
    }
    // The colour is looked up once, after recording, and has to be read before CloseAll closes the
    // panes.
    session_.TargetStop(*tasks_);
    trace_.runColour = RunColour(session_.Snapshot(*tasks_));
    session_.CloseAll();
    // Leaving comes before writing, so a file error cannot keep the target held. A problem found
    // here is kept until the output is done: the files and summary still appear, but the status is
    // a failure.
    std::string left = Leave();

    TraceSummary summary = Summarize(trace_);
    // The trace file is written first, and if that fails the timeline is not attempted. An empty
    // timeline path means none is wanted.
    if (!WriteFile(config_.output, TraceEventsJson(trace_), error) ||
        (!config_.timeline.empty() && !WriteFile(config_.timeline, TimelineHtml(trace_, summary), error))) {
        std::fprintf(streams_.err, "corvane-host: %s\n", error.c_str());
        return exit_status::kFailure;
    }
    std::string printed = config_.json ? SummaryJson(trace_, summary) : SummaryText(trace_, summary);
    std::fputs(printed.c_str(), streams_.out);
    std::fflush(streams_.out);
    if (!left.empty()) {
        std::fprintf(streams_.err, "corvane-host: %s\n", left.c_str());
        return exit_status::kFailure;
    }
    bool interrupted = config_.interrupted && config_.interrupted();
    // With a duration of 0 there is no length to fall short of, so an interrupt is then an
    // ordinary end and the status is kOk.
    if (interrupted && config_.durationMs != 0) {
        std::fprintf(streams_.err, "corvane-host: interrupted%s after %.3f ms of the %u ms of target time\n",
                     config_.interruptCause ? config_.interruptCause() : "",
                     static_cast<double>(summary.tracedNs) / kNsPerMs, config_.durationMs);
        return exit_status::kInterrupted;
    }
    return exit_status::kOk;
}

} // namespace

int RunTrace(const TraceConfig& config, BootDllFn bootDll, const TraceStreams& streams) {
    TraceRun run(config, streams);
    return run.Run(bootDll);
}
