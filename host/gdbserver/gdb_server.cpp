/*
 * Joins the server's parts and runs its main loop. Serve alternates between Idle, which looks
 * after the target while no debugger is connected, and one debugger's session: Begin, then
 * ServeNext until it returns false, then Finish. Within a session the router's table takes each
 * packet to the part that answers it, and quiet turns go to the dashboard, a target running on its
 * own and newcomers. Failures are reported to the shared session_, whose state decides when the
 * loops stop.
 */
#include "gdbserver/gdb_server.h"

#include "context/fresh_task.h"
#include "gdbserver/server_replies.h"

#include <algorithm>

namespace {

constexpr char kTasksView[] = "Tasks";
constexpr int64_t kAcceptSliceMs = 100; // how soon a wait for the next debugger sees Ctrl-C
constexpr char kHoldsAgain[] = "the target holds the program's read-only bytes again";

// A route's handler: a room's member function.
template <class Room> PacketHandler On(Room& room, Handled (Room::*handle)(const std::string& packet)) {
    // The room is captured by reference, so it must outlive the handler. The routes built here
    // refer to members of the server that also holds the router.
    return [&room, handle](const std::string& packet) { return (room.*handle)(packet); };
}

// Where the port's routine that starts a task's function is, when the program has it.
std::optional<uint32_t> FreshCaller(const ServedTarget& target) {
    uint32_t address = 0;
    // A target without symbols and a program without the routine come out alike, as nullopt.
    if (target.Symbols() == nullptr || !target.Symbols()->CodeAddressOf(kCortexMFreshTask.caller, address)) {
        return std::nullopt;
    }
    return address;
}

HostPane* OpenTasks(HostSession& plugin, OpenViews& views) {
    // A session that has no such view yields null, so whoever receives the pane has to allow for
    // that.
    const RegisteredView* tasks = plugin.FindView(kTasksView);
    return tasks == nullptr ? nullptr : views.Open(tasks->label);
}

} // namespace

// The parts hold references to one another, and C++ builds members in the order the class declares
// them, whatever the order of this list. A part whose constructor uses another one needs it
// declared earlier. The lambdas capture `this` and reach members such as control_, which
// monitor_'s lambda names, so they may run only once those exist. The debugger's packet size is
// the smaller of the server's default and the target's limit, because packets such as memory
// writes are passed on.
GdbServer::GdbServer(HostSession& session, ServedTarget& target, const CountingStream& counter,
                     Dashboard& dashboard, const std::vector<std::string>& shown,
                     const ServerSettings& settings)
    : target_(target), settings_(settings), cost_(counter, target), views_(session, target),
      serverViews_(session, views_, target.Memory(), target.Symbols(), settings.hostViews,
                   settings.threadOverflows, settings.log),
      debugger_(session_, std::min(rsp::kDefaultMaxPayload, target.MaxPayload()), settings.timeoutMs,
                settings.log),
      link_(target.Port(), debugger_, views_, session_, cost_), features_(link_, debugger_),
      layout_(link_, target, features_, target.MaxPayload() / 2, settings.contextLayout),
      processor_(link_, target, layout_, debugger_, session_),
      threads_(
          views_, OpenTasks(session, views_), processor_,
          [this](const TaskThread& task) { return TaskRegisters(task); },
          [this](const std::vector<uint32_t>& contexts) { ReadContextsAhead(contexts); }),
      running_(target.Symbols(), target.Memory()), memory_(target, debugger_),
      threadPackets_(threads_, debugger_, serverViews_),
      display_(dashboard, serverViews_, shown, threads_, cost_, target, settings.log, settings.stats),
      interruption_(settings.interrupted, link_, target, session_), refusal_(settings.log),
      run_({link_, debugger_, views_, target, interruption_, refusal_, session_}),
      taskSwitch_(run_, link_, threads_, running_, processor_, target),
      control_(run_, taskSwitch_, link_, debugger_, threads_, running_, display_, cost_, session_, target),
      monitor_(session, serverViews_, link_, target, debugger_, [this] { return control_.Attached(); }),
      leave_(link_, debugger_, control_, display_, session_), freshCaller_(FreshCaller(target)),
      router_(
          Routes(), [this] { return control_.Attached(); },
          [this](const std::string& packet) { link_.Forward(packet); },
          [this](const std::string&) { debugger_.Reply(server_reply::kError); }) {
    // A server runs for a whole debugging day and reads none of the
    // session's logs: kept, they would grow with every stop.
    session.SetLogging(false);
}

std::vector<Route> GdbServer::Routes() {
    // The selected thread is looked up when a packet arrives, not when the table is built, because
    // the selection can change between packets.
    auto selected = [this](Handled (RegisterContext::*handle)(const std::string& packet)) -> PacketHandler {
        return [this, handle](const std::string& packet) { return (threads_.Selected().*handle)(packet); };
    };
    auto change = [this](const std::string& packet) {
        link_.ForwardChange(packet);
        return Handled::kConsumed;
    };
    // A resume after a load: the target runs the program loaded, or the
    // debugger hears at once that it does not.
    auto resume = [this](const std::string& packet) {
        // The check has to come before the resume: a finding is queued with SayAtNextRun, and the
        // run about to start is what sends it to the debugger's console.
        CheckProgram();
        return control_.Resume(packet);
    };
    auto noProcess = [this](const std::string&) {
        debugger_.Reply(server_reply::kNoProcess);
        return Handled::kConsumed;
    };
    // Some requests have two rows, one for each state of attachment: "?" goes to HaltReason while
    // attached and is answered with kNoProcess while detached. A request that must work in both
    // states through one handler, such as "vAttach;" or "qRcmd,", is marked kAlways. A new packet
    // needs its scope chosen with the same care, since most handlers here expect an attached
    // target.
    return {
        {"qSupported", Match::kPrefix, Scope::kAttached, On(features_, &FeatureExchange::Negotiate)},
        {"QStartNoAckMode", Match::kWhole, Scope::kAlways, On(features_, &FeatureExchange::StartNoAck)},
        {"?", Match::kWhole, Scope::kAttached, On(control_, &RunControl::HaltReason)},
        {"?", Match::kWhole, Scope::kDetached, noProcess},
        {"vAttach;", Match::kPrefix, Scope::kAlways, On(control_, &RunControl::Attach)},
        {"qfThreadInfo", Match::kWhole, Scope::kAttached, On(threadPackets_, &ThreadPackets::First)},
        {"qsThreadInfo", Match::kWhole, Scope::kAttached, On(threadPackets_, &ThreadPackets::More)},
        {"qfThreadInfo", Match::kWhole, Scope::kDetached, On(threadPackets_, &ThreadPackets::NoThreads)},
        {"qsThreadInfo", Match::kWhole, Scope::kDetached, On(threadPackets_, &ThreadPackets::NoThreads)},
        {"qXfer:threads:read:", Match::kPrefix, Scope::kAttached,
         On(threadPackets_, &ThreadPackets::Document)},
        {"qXfer:threads:read:", Match::kPrefix, Scope::kDetached,
         On(threadPackets_, &ThreadPackets::NoThreadsDocument)},
        {"qThreadExtraInfo,", Match::kPrefix, Scope::kAttached,
         On(threadPackets_, &ThreadPackets::ExtraInfo)},
        {"qC", Match::kWhole, Scope::kAttached, On(threadPackets_, &ThreadPackets::Current)},
        {"qRcmd,", Match::kPrefix, Scope::kAlways, On(monitor_, &MonitorPackets::Monitor)},
        {"T", Match::kPrefix, Scope::kAttached, On(threadPackets_, &ThreadPackets::Alive)},
        {"Hg", Match::kPrefix, Scope::kAttached, On(threadPackets_, &ThreadPackets::Select)},
        {"Hc", Match::kPrefix, Scope::kAttached, On(threadPackets_, &ThreadPackets::SelectResume)},
        {"g", Match::kWhole, Scope::kAttached, selected(&RegisterContext::ReadAll)},
        {"p", Match::kPrefix, Scope::kAttached, selected(&RegisterContext::ReadOne)},
        {"G", Match::kPrefix, Scope::kAttached, selected(&RegisterContext::Write)},
        {"P", Match::kPrefix, Scope::kAttached, selected(&RegisterContext::Write)},
        {"m", Match::kPrefix, Scope::kAttached, On(memory_, &MemoryPackets::Read)},
        {"x", Match::kPrefix, Scope::kAttached, On(memory_, &MemoryPackets::ReadBinary)},
        {"M", Match::kPrefix, Scope::kAttached, change},
        {"X", Match::kPrefix, Scope::kAttached, change},
        {"vFlash", Match::kPrefix, Scope::kAttached, change},
        {"vCont;", Match::kPrefix, Scope::kAttached, resume},
        {"c", Match::kPrefix, Scope::kAttached, resume},
        {"C", Match::kPrefix, Scope::kAttached, resume},
        {"s", Match::kPrefix, Scope::kAttached, resume},
        {"S", Match::kPrefix, Scope::kAttached, resume},
        {"D", Match::kPrefix, Scope::kAttached, On(leave_, &LeavePackets::Detach)},
        {"k", Match::kWhole, Scope::kAttached, On(leave_, &LeavePackets::Kill)},
        {"vKill", Match::kPrefix, Scope::kAttached, On(leave_, &LeavePackets::Kill)},
    };
}

// Hands the caller a new context that it owns. freshCaller_ was looked up once in the constructor
// and is empty when the program lacks the routine.
std::unique_ptr<RegisterContext> GdbServer::TaskRegisters(const TaskThread& task) {
    return std::make_unique<SavedRegisters>(task, freshCaller_, target_.Memory(), layout_, debugger_);
}

void GdbServer::CheckProgram(bool again) {
    // Nothing but the interrupt reaches a target that runs on its own.
    const ReadOnlyCheck* check = run_.Free() ? nullptr : target_.CheckedReadOnly(again);
    // Compared() marks which comparison a verdict belongs to. If it equals the mark stored last
    // time, that verdict has been told already, which lets this method be called on each quiet
    // turn without repeating itself. A null check, as for a target running freely, leaves the
    // stored verdict as it was.
    if (check == nullptr || check->Compared() == programCompared_) {
        return; // no section compared since the verdict was told
    }
    programCompared_ = check->Compared();
    // Saved before the new verdict replaces it, because the log line and the "holds again" note
    // both depend on the change.
    const bool differed = programDiffers_;
    programDiffers_ = check->Overall() == ReadOnlyCheck::Verdict::kDiffers;
    if (programDiffers_) {
        const std::string finding = target_.ReadOnlyFinding();
        display_.Note(finding);
        debugger_.SayAtNextRun("corvane-host: " + finding);
        // The dashboard note and the console line come with each new comparison that differs. The
        // log gets a line only when the verdict turns to differing, so repeated findings do not
        // fill it.
        if (!differed) {
            std::fprintf(settings_.log, "corvane-host: %s\n", finding.c_str());
            std::fflush(settings_.log);
        }
    } else if (differed && check->Overall() == ReadOnlyCheck::Verdict::kHolds) {
        // Said only after a difference had been told; a program that held from the start gets no
        // note.
        display_.Note(kHoldsAgain);
    }
}

void GdbServer::ReadContextsAhead(const std::vector<uint32_t>& contexts) {
    // One size serves for all contexts, the one MostContextBytes finds for the task layouts, so
    // the ranges can be gathered first and go to the target in a single ReadAhead call.
    const uint32_t bytes = MostContextBytes(layout_.Tasks());
    AddressRanges wanted;
    for (uint32_t context : contexts) {
        wanted.Add(context, bytes);
    }
    target_.ReadAhead(wanted);
}

void GdbServer::ShowAttached() {
    // The display goes first, so a note about the program comes after what it shows.
    display_.ShowAttached();
    CheckProgram();
}

void GdbServer::Begin(std::unique_ptr<RspStream> client, DebuggerSource& newcomers) {
    // The endpoint must exist before session_.Begin, because Reply uses it as soon as the session
    // serves.
    debugger_.Connect(std::move(client));
    // The same source the client came from is watched during the session, so that others who
    // connect can be turned away in ServeNext's quiet turns.
    refusal_.Watch(newcomers);
    cost_.DebuggerCame();
    session_.Begin();
    // The callback is optional.
    if (settings_.debuggerCame) {
        settings_.debuggerCame();
    }
    control_.DebuggerCame();
    // The target may have been given another program while no debugger was attached.
    CheckProgram(true);
}

bool GdbServer::ServeNext() {
    // The session's state is asked first, so a request to stop is not acted on again once the
    // session has ended.
    if (!session_.Serving() || interruption_.EndIfRequested(run_.Free())) {
        return false;
    }
    std::optional<std::string> packet;
    // True without a packet means that the time ran out or an interrupt came. On false the session
    // has ended, and the checks below still run before the method returns.
    if (debugger_.Next(RspNowMs() + kServerPollMs, packet)) {
        if (packet) {
            cost_.DebuggerAsked();
            router_.Dispatch(*packet);
        } else {
            // TakeInterrupt clears the flag as it reads it, so one interrupt is answered once.
            if (debugger_.TakeInterrupt()) {
                run_.InterruptWhileHalted();
            }
            // The debugger is quiet: its command is done, and it is time for
            // the dashboard, a target that runs on its own, and newcomers.
            std::optional<std::string> command = cost_.CommandDone();
            // CommandDone is called whether or not statistics are wanted; only the note depends on
            // the setting.
            if (settings_.stats && command) {
                display_.Note(*command);
            }
            display_.ShowDueStop();
            control_.Watch();
            if (control_.Attached()) {
                CheckProgram();
            }
            refusal_.RefuseNewcomers();
        }
    }
    // A read of the plug-in's that failed ends the session as any other failure.
    if (!target_.Failure().empty()) {
        session_.TargetFailed(target_.Failure());
    }
    // Asked again at the end, because the packet just handled or a failure reported above may have
    // ended the session.
    return session_.Serving();
}

ServeResult GdbServer::Finish() {
    if (settings_.stats && cost_.Stops() > 0) {
        display_.Note(cost_.Summary());
    }
    // Copied before Wait touches the session, so that Serve still has the reason for its log line.
    // A result that ends the server skips Wait and leaves the session as it is.
    ServeResult result = session_.Result();
    if (!result.EndsServer()) {
        session_.Wait();
    }
    return result;
}

bool GdbServer::Idle(ServeResult& end) {
    // Gives the target and the dashboard one turn while no debugger is connected. After an end or
    // a request to stop, the target is left alone and only the result is collected.
    if (!session_.Ended() && !interruption_.EndIfRequested(run_.Free())) {
        control_.Watch();
        display_.ShowDueStop();
        if (!target_.Failure().empty()) {
            session_.TargetFailed(target_.Failure());
        }
    }
    // Written on each call, also when the answer is true, so that Serve has a result to return
    // whenever its loop stops.
    end = session_.Result();
    return !session_.Ended();
}

ServeResult GdbServer::Serve(DebuggerSource& debuggers, const std::string& where) {
    ServeResult end;
    while (Idle(end)) {
        std::string error;
        // The wait is cut into slices of 100 ms so that Idle gets its turn in between; one long
        // wait would leave the target and Ctrl-C unattended.
        std::unique_ptr<RspStream> client = debuggers.Accept(RspNowMs() + kAcceptSliceMs, error);
        if (client == nullptr && !error.empty()) {
            session_.Failed(error);
            // Goes back to Idle instead of returning: it copies the session's result into `end`
            // and stops the loop if the session has ended.
            continue;
        }
        if (client == nullptr) {
            continue;
        }
        Begin(std::move(client), debuggers);
        // The work is done in the condition, one packet or one quiet turn at a time.
        while (ServeNext()) {
        }
        end = Finish();
        // With oneSession set, the first debugger's result is returned even if it would not end
        // the server.
        if (end.EndsServer() || settings_.oneSession) {
            return end;
        }
        std::fprintf(settings_.log, "corvane-host: %s; waiting for the next GDB on %s\n", end.reason.c_str(),
                     where.c_str());
        std::fflush(settings_.log);
    }
    // Reached when Idle returned false, with the result it stored.
    return end;
}
