#include "gdb_server.h"

#include <algorithm>

namespace {

constexpr char kTasksView[] = "Tasks";

// A route's handler: a room's member function.
template <class Room> PacketHandler On(Room& room, Handled (Room::*handle)(const std::string& packet)) {
    return [&room, handle](const std::string& packet) { return (room.*handle)(packet); };
}

HostPane* OpenTasks(HostSession& plugin, OpenViews& views) {
    const RegisteredView* tasks = plugin.FindView(kTasksView);
    return tasks == nullptr ? nullptr : views.Open(tasks->label);
}

} // namespace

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
          [this](std::optional<uint32_t> context) { return TaskRegisters(context); },
          [this](const std::vector<uint32_t>& contexts) { ReadContextsAhead(contexts); }),
      running_(target.Symbols(), target.Memory()), memory_(target, debugger_),
      threadPackets_(threads_, debugger_, serverViews_),
      display_(dashboard, serverViews_, shown, threads_, cost_, target, settings.log, settings.stats),
      interruption_(settings.interrupted, link_, target, session_), refusal_(settings.log),
      run_({link_, debugger_, threads_, running_, views_, target, interruption_, refusal_, display_, cost_,
            session_}),
      monitor_(session, serverViews_, link_, target, debugger_), leave_(link_, debugger_, display_, session_),
      router_(
          Routes(), [this] { return threads_.Known(); },
          [this](const std::string& packet) { link_.Forward(packet); }) {
    // A server runs for a whole debugging day and reads none of the
    // session's logs: kept, they would grow with every stop.
    session.SetLogging(false);
}

std::vector<Route> GdbServer::Routes() {
    auto selected = [this](Handled (RegisterContext::*handle)(const std::string& packet)) -> PacketHandler {
        return [this, handle](const std::string& packet) { return (threads_.Selected().*handle)(packet); };
    };
    auto change = [this](const std::string& packet) {
        link_.ForwardChange(packet);
        return Handled::kConsumed;
    };
    return {
        {"qSupported", Match::kPrefix, Scope::kAlways, On(features_, &FeatureExchange::Negotiate)},
        {"QStartNoAckMode", Match::kWhole, Scope::kAlways, On(features_, &FeatureExchange::StartNoAck)},
        {"?", Match::kWhole, Scope::kAlways, On(run_, &RunControl::HaltReason)},
        {"qfThreadInfo", Match::kWhole, Scope::kTasks, On(threadPackets_, &ThreadPackets::First)},
        {"qsThreadInfo", Match::kWhole, Scope::kTasks, On(threadPackets_, &ThreadPackets::More)},
        {"qThreadExtraInfo,", Match::kPrefix, Scope::kTasks, On(threadPackets_, &ThreadPackets::ExtraInfo)},
        {"qC", Match::kWhole, Scope::kTasks, On(threadPackets_, &ThreadPackets::Current)},
        {"qRcmd,", Match::kPrefix, Scope::kAlways, On(monitor_, &MonitorPackets::Monitor)},
        {"T", Match::kPrefix, Scope::kTasks, On(threadPackets_, &ThreadPackets::Alive)},
        {"Hg", Match::kPrefix, Scope::kTasks, On(threadPackets_, &ThreadPackets::Select)},
        {"Hc", Match::kPrefix, Scope::kTasks, On(threadPackets_, &ThreadPackets::SelectResume)},
        {"g", Match::kWhole, Scope::kAlways, selected(&RegisterContext::ReadAll)},
        {"p", Match::kPrefix, Scope::kAlways, selected(&RegisterContext::ReadOne)},
        {"G", Match::kPrefix, Scope::kAlways, selected(&RegisterContext::Write)},
        {"P", Match::kPrefix, Scope::kAlways, selected(&RegisterContext::Write)},
        {"m", Match::kPrefix, Scope::kAlways, On(memory_, &MemoryPackets::Read)},
        {"x", Match::kPrefix, Scope::kAlways, On(memory_, &MemoryPackets::ReadBinary)},
        {"M", Match::kPrefix, Scope::kAlways, change},
        {"X", Match::kPrefix, Scope::kAlways, change},
        {"vFlash", Match::kPrefix, Scope::kAlways, change},
        {"vCont;", Match::kPrefix, Scope::kAlways, On(run_, &RunControl::Resume)},
        {"c", Match::kPrefix, Scope::kAlways, On(run_, &RunControl::Resume)},
        {"C", Match::kPrefix, Scope::kAlways, On(run_, &RunControl::Resume)},
        {"s", Match::kPrefix, Scope::kAlways, On(run_, &RunControl::Resume)},
        {"S", Match::kPrefix, Scope::kAlways, On(run_, &RunControl::Resume)},
        {"D", Match::kPrefix, Scope::kAlways, On(leave_, &LeavePackets::Detach)},
        {"k", Match::kWhole, Scope::kAlways, On(leave_, &LeavePackets::Kill)},
        {"vKill", Match::kPrefix, Scope::kAlways, On(leave_, &LeavePackets::Kill)},
    };
}

std::unique_ptr<RegisterContext> GdbServer::TaskRegisters(std::optional<uint32_t> context) {
    return std::make_unique<SavedRegisters>(context, target_.Memory(), layout_, debugger_);
}

void GdbServer::ReadContextsAhead(const std::vector<uint32_t>& contexts) {
    const uint32_t bytes = MostContextBytes(layout_.Tasks());
    AddressRanges wanted;
    for (uint32_t context : contexts) {
        wanted.Add(context, bytes);
    }
    target_.ReadAhead(wanted);
}

void GdbServer::ShowAttached() {
    display_.ShowAttached();
}

void GdbServer::Begin(std::unique_ptr<RspStream> client, DebuggerSource& newcomers) {
    debugger_.Connect(std::move(client));
    refusal_.Watch(newcomers);
    cost_.DebuggerCame();
    session_.Begin();
}

bool GdbServer::ServeNext() {
    if (!session_.Serving() || interruption_.EndIfRequested(false)) {
        return false;
    }
    std::optional<std::string> packet;
    if (debugger_.Next(RspNowMs() + kServerPollMs, packet)) {
        if (packet) {
            cost_.DebuggerAsked();
            router_.Dispatch(*packet);
        } else {
            // The debugger is quiet: its command is done, and it is time for
            // the dashboard and for newcomers.
            std::optional<std::string> command = cost_.CommandDone();
            if (settings_.stats && command) {
                display_.Note(*command);
            }
            display_.ShowDueStop();
            refusal_.RefuseNewcomers();
        }
    }
    // A read of the plug-in's that failed ends the session as any other failure.
    if (!target_.Failure().empty()) {
        session_.TargetFailed(target_.Failure());
    }
    return session_.Serving();
}

ServeResult GdbServer::Finish() {
    if (settings_.stats && cost_.Stops() > 0) {
        display_.Note(cost_.Summary());
    }
    return session_.Result();
}

ServeResult GdbServer::Serve(std::unique_ptr<RspStream> client, DebuggerSource& newcomers) {
    Begin(std::move(client), newcomers);
    while (ServeNext()) {
    }
    return Finish();
}
