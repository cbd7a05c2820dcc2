#include "session_runner.h"

#include "cost.h"
#include "discovery_diagnosis.h"
#include "host_session.h"
#include "host_views.h"
#include "interrupt_signal.h"
#include "json_output.h"
#include "probe_latency.h"
#include "stop_report.h"
#include "view_choice.h"
#include "watch_screen.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr size_t kNotYet = static_cast<size_t>(-1);

// Counts what each delivery to the plug-in costs. The discovery is the host
// calls of the first delivery that leads to a pane command, made before that
// command: a view attaches its pane only once the kernel is discovered.
class DeliveryMeter {
public:
    DeliveryMeter(HostSession& session, bool timed) : session_(session), timed_(timed) {
        session.Window().SetViewPoolHandler([this](uint32_t code, uint32_t block) {
            if (firstCommandAt_ == kNotYet) {
                firstCommandAt_ = session_.Records().Calls().size();
            }
            ++commands_;
            return static_cast<LRESULT>(session_.Server().Handle(code, block));
        });
    }

    template <typename Send> Cost Deliver(Send send) {
        std::vector<ServiceCall>& calls = session_.Records().Calls();
        calls.clear();
        session_.Server().ClearLog();
        session_.Window().Messages().clear(); // a long run must not grow with every command
        firstCommandAt_ = kNotYet;
        commands_ = 0;
        CostMeter meter;
        send();
        Cost took = meter.Taken();
        size_t start = 0;
        if (!discovery_ && firstCommandAt_ != kNotYet) {
            discovery_ = CostOf(calls, 0, firstCommandAt_, 0);
            start = firstCommandAt_;
            discoveryReported_ = false;
        }
        Cost cost = CostOf(calls, start, calls.size(), commands_);
        if (timed_) {
            cost += took;
        }
        lastCalls_.swap(calls);
        calls.clear();
        return cost;
    }

    // The host calls of the last delivery (a discovery that failed, when no view shows a table).
    const std::vector<ServiceCall>& LastCalls() const { return lastCalls_; }

    // The discovery's cost, once: after it was measured and not yet reported.
    const Cost* TakeDiscovery() {
        if (!discovery_ || discoveryReported_) {
            return nullptr;
        }
        discoveryReported_ = true;
        return &*discovery_;
    }

private:
    HostSession& session_;
    bool timed_;
    size_t firstCommandAt_ = kNotYet;
    unsigned commands_ = 0;
    std::optional<Cost> discovery_;
    bool discoveryReported_ = true;
    std::vector<ServiceCall> lastCalls_;
};

void PrintMenu(FILE* out, const std::vector<MenuItem>& items, int depth) {
    for (const MenuItem& item : items) {
        std::fprintf(out, "%*s%s\n", 2 + 2 * depth, "", item.label.c_str());
        PrintMenu(out, item.children, depth + 1);
    }
}

// The average character width of a host pane window's font, measured as the
// plug-in measures it (0 when the window or its context cannot be had).
int PaneFontAverageWidth() {
    HWND window = CreateHostWindow("font probe");
    if (window == nullptr) {
        return 0;
    }
    TEXTMETRICA metrics{};
    HDC dc = GetDC(window);
    if (dc != nullptr) {
        GetTextMetricsA(dc, &metrics);
        ReleaseDC(window, dc);
    }
    DestroyWindow(window);
    return metrics.tmAveCharWidth;
}

void PrintList(FILE* out, const HandshakeResult& handshake, HostSession& session,
               const std::vector<MenuItem>& menu) {
    std::fprintf(out, "BootDll(1, service record) = %d\n", handshake.serviceRecordReply);
    std::fprintf(out, "BootDll(3, context record) = %d\n", handshake.contextRecordReply);
    PluginRegistrations& registrations = session.Registrations();
    std::fprintf(out, "registrations, in order of arrival:\n");
    for (const std::string& name : registrations.Order()) {
        std::fprintf(out, "  %s\n", name.c_str());
    }
    std::fprintf(out, "view callbacks:\n");
    for (const RegisteredView& view : registrations.Views()) {
        std::fprintf(out, "  %-18s label at 0x%08X, callback at 0x%08X\n", view.label.c_str(),
                     view.labelAddress, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(view.callback)));
    }
    unsigned callbackMessages = 0;
    for (const ReceivedMessage& message : session.Window().Messages()) {
        callbackMessages += message.message == session.Window().setCallbackMessage();
    }
    std::fprintf(out, "\"AFX_WM_SET_CALLBACK\" (message 0x%04X) received %u times\n",
                 session.Window().setCallbackMessage(), callbackMessages);
    std::fprintf(out, "pane font average character width: %d pixels\n", PaneFontAverageWidth());
    std::fprintf(out, "menu:\n");
    PrintMenu(out, menu, 0);
}

bool KernelShown(const std::vector<ViewResult>& views) {
    return std::any_of(views.begin(), views.end(), [](const ViewResult& view) { return view.pane.hasTable; });
}

// One line about a stop's refused reads, so that numbers made of them are not
// taken for the target's state.
void PrintRefusedReads(const RunStreams& streams, unsigned stop, unsigned refused) {
    std::fflush(streams.out);
    std::fprintf(streams.err, "corvane-host: stop %u: %s\n", stop, RefusedReadsText(refused).c_str());
}

// On a terminal the "^C" stands at the start of a line: end that line.
void EndLineAfterInterrupt(const RunStreams& streams) {
    std::fflush(streams.out);
    if (streams.errTerminal) {
        std::fputc('\n', streams.err);
    }
}

// What a host view's own reads cost, as a refresh's cost.
Cost CostOfReads(const ReadCost& reads) {
    Cost cost;
    cost.countsPlugin = true;
    if (reads.requests != 0) {
        cost.services[ServiceName(Service::kReadMemory)] = reads.requests;
    }
    if (reads.commands != 0) {
        cost.services[ServiceName(Service::kCommand)] = reads.commands;
    }
    cost.readBytes = reads.bytes;
    return cost;
}

// A plug-in's pane the run keeps open: shown, or only read by a host view.
struct OpenPane {
    HostPane* pane;
    bool shown;
};

// One stop of every open pane, then of every host view, in the order asked.
// A plug-in's pane that only host views read is charged to the first that reads it.
// With `timed`, a host view's refresh is timed as the plug-in's are.
void Refresh(HostSession& session, DeliveryMeter& meter, const std::vector<OpenPane>& opened,
             const ViewChoice& choice, HostViews& hostViews, TargetServices& services,
             const SymbolTable* symbols, bool timed, StopReport& report,
             std::vector<std::string>& overflows) {
    std::map<std::string, ViewResult> panes; // by title
    std::map<std::string, Cost> unshown;     // by title, until charged
    for (const OpenPane& open : opened) {
        ViewResult result;
        result.title = WithoutAccessKey(open.pane->label);
        result.cost = meter.Deliver([&] { session.TargetStop(*open.pane); });
        result.pane = session.Snapshot(*open.pane);
        if (!open.shown) {
            unshown[result.title] = result.cost;
        }
        panes[result.title] = std::move(result);
    }
    PaneLookup lookup = [&panes](const std::string& title) -> const PaneSnapshot* {
        auto found = panes.find(title);
        return found == panes.end() ? nullptr : &found->second.pane;
    };
    for (const ChosenView& view : choice.shown) {
        if (view.host == nullptr) {
            report.views.push_back(panes[view.Title()]);
            continue;
        }
        CostMeter clock;
        HostViewResult host = hostViews.Refresh(*view.host, lookup, services, symbols);
        ViewResult result;
        result.title = view.Title();
        result.pane = std::move(host.pane);
        result.cost = CostOfReads(host.cost);
        if (timed) {
            result.cost += clock.Taken();
        }
        for (const char* title : view.host->panes) {
            auto charged = unshown.find(title);
            if (charged != unshown.end()) {
                result.cost += charged->second;
                unshown.erase(charged);
            }
        }
        report.views.push_back(std::move(result));
        overflows.insert(overflows.end(), host.newOverflows.begin(), host.newOverflows.end());
    }
}

int EndInterrupted(const RunStreams& streams, unsigned stopsDone, unsigned stops) {
    EndLineAfterInterrupt(streams);
    if (stopsDone == 0) {
        std::fprintf(streams.err, "corvane-host: interrupted%s before the first stop\n", InterruptCause());
    } else {
        std::fprintf(streams.err, "corvane-host: interrupted%s after stop %u of %u\n", InterruptCause(),
                     stopsDone, stops);
    }
    return exit_status::kInterrupted;
}

// Writes a stop's text; false with the system's reason when the output
// takes it no more (a closed pipe, a full disk).
bool WriteStop(FILE* out, const std::string& text, std::string& why) {
    errno = 0;
    if (std::fputs(text.c_str(), out) < 0 || std::fflush(out) != 0) {
        why = errno != 0 ? std::strerror(errno) : "write error";
        return false;
    }
    return true;
}

} // namespace

int RunSession(const CliOptions& options, BootDllFn bootDll, TargetSource& source,
               const RunStreams& streams) {
    HostSession session;
    std::string error;
    ProbeLatency probe(source.Services(), options.readLatencyUs);
    // A live target charges its requests; any other target every host read.
    bool charged = options.latencyGiven && source.ChargeRequestLatency(options.readLatencyUs);
    TargetServices& services =
        options.latencyGiven && !charged ? static_cast<TargetServices&>(probe) : source.Services();
    SessionStart start;
    if (!session.Begin(bootDll, &services, options.device, start, error)) {
        std::fprintf(streams.err, "corvane-host: %s\n", error.c_str());
        return exit_status::kFailure;
    }
    DeliveryMeter meter(session, options.latencyGiven);
    if (options.list) {
        PrintList(streams.out, start.handshake, session, start.menu);
        return exit_status::kOk;
    }
    ViewChoice choice;
    if (!ChooseViews(session, options.views, choice, error)) {
        std::fprintf(streams.err, "corvane-host: %s\n", error.c_str());
        return exit_status::kUsage;
    }

    bool json = options.format == OutputFormat::kJson;
    bool watchScreen = options.watch && streams.terminal.isTerminal;
    if (!json && !options.quiet && !watchScreen) {
        std::fprintf(streams.out, "menu handed over by the plug-in:\n");
        PrintMenu(streams.out, start.menu, 0);
    }
    std::string notice = source.Notice();
    if (!notice.empty()) {
        std::fprintf(streams.err, "corvane-host: %s\n", notice.c_str());
    }

    std::vector<OpenPane> opened;
    auto open = [&](const std::string& label, bool shown) {
        HostPane* pane = nullptr;
        meter.Deliver([&] { pane = session.Open(label); });
        if (pane != nullptr) {
            opened.push_back(OpenPane{pane, shown});
        }
    };
    for (const ChosenView& view : choice.shown) {
        if (view.host == nullptr) {
            open(view.label, true);
        }
    }
    for (const std::string& label : choice.hidden) {
        open(label, false);
    }
    HostViews hostViews(HostViewOptions{options.stackFill});

    PaneTextStyle style;
    style.lineWidth = streams.terminal.columns;
    style.colour = streams.terminal.colour;
    WatchScreen screen(streams.terminal, options.runMs);
    bool untilInterrupted = options.watch && !options.stopsGiven;
    unsigned stops = untilInterrupted ? 0 : options.stopsGiven ? options.stops : source.DefaultStops();
    auto interrupted = [&streams] { return streams.interrupted && streams.interrupted(); };
    bool everShown = false;
    std::string lastNotFound;
    unsigned shown = 0;
    for (unsigned stop = 1; (untilInterrupted || stop <= stops) && !interrupted(); ++stop) {
        if (!source.NextStop(stop, error)) {
            std::fprintf(streams.err, "corvane-host: stop %u: %s\n", stop, error.c_str());
            session.CloseAll();
            return exit_status::kFailure;
        }
        // A Ctrl-C while the target ran: it is halted now, but the stop is not shown.
        if (interrupted()) {
            break;
        }
        StopReport report;
        report.stop = stop;
        report.stops = stops;
        std::vector<std::string> overflows;
        Refresh(session, meter, opened, choice, hostViews, services, source.Symbols(), options.latencyGiven,
                report, overflows);
        if (!report.views.empty() && !KernelShown(report.views)) {
            report.notFound = DiagnoseDiscovery(meter.LastCalls(), source.Services(), source.Facts()).reason;
            lastNotFound = report.notFound;
        }
        everShown = everShown || KernelShown(report.views);
        if (!session.CheckTarget(error)) {
            std::fprintf(streams.err, "corvane-host: stop %u: %s\n", stop, error.c_str());
            session.CloseAll();
            return exit_status::kFailure;
        }
        report.discovery = meter.TakeDiscovery();
        report.refusedReads = source.RefusedReads();
        report.traffic = source.Traffic();
        std::string printed = json          ? StopJson(report, options.stats) + "\n"
                              : watchScreen ? screen.Frame(report, options.stats, style)
                                            : StopText(report, options.stats, style);
        // An output that takes no more ends the run as Ctrl-C does: the live
        // target is left as it was found, and the line says why.
        if (!WriteStop(streams.out, printed, error)) {
            std::fprintf(streams.err, "corvane-host: stop %u: the panes cannot be written: %s\n", stop,
                         error.c_str());
            session.CloseAll();
            return exit_status::kFailure;
        }
        if (report.refusedReads != 0) {
            PrintRefusedReads(streams, stop, report.refusedReads);
        }
        std::string finding = source.TakeFinding();
        if (!finding.empty()) {
            std::fprintf(streams.err, "corvane-host: %s\n", finding.c_str());
        }
        for (const std::string& overflow : overflows) {
            std::fprintf(streams.err, "corvane-host: stop %u: %s\n", stop, overflow.c_str());
        }
        shown = stop;
    }
    // After Ctrl-C the target has moved on from the last stop shown.
    if (streams.lastStop && shown > 0 && !interrupted()) {
        std::string line;
        bool done = streams.lastStop(session, line);
        std::fflush(streams.out);
        std::fprintf(streams.err, "corvane-host: stop %u: %s\n", shown, line.c_str());
        if (!done) {
            session.CloseAll();
            return exit_status::kFailure;
        }
    }
    session.CloseAll();
    if (interrupted()) {
        // Ctrl-C is how a watch ends; anything else it cut short is told.
        if (!untilInterrupted) {
            return EndInterrupted(streams, shown, stops);
        }
        EndLineAfterInterrupt(streams);
    }
    if (shown > 0 && !everShown && !opened.empty()) {
        std::fprintf(streams.err, "corvane-host: no Corvane kernel found in %u stop%s: %s\n", shown,
                     shown == 1 ? "" : "s", lastNotFound.c_str());
        return exit_status::kNoKernel;
    }
    return exit_status::kOk;
}
