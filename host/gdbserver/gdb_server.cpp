#include "gdb_server.h"

#include "feature_negotiation.h"
#include "monitor_command.h"
#include "packet_translation.h"
#include "rsp_text.h"

#include <algorithm>

namespace {

constexpr int64_t kPollMs = 20;       // how often a wait looks at the other side
constexpr unsigned kRefusalMs = 1000; // how long a refused debugger may take to say something
constexpr char kError[] = "E01";      // the error reply of a request the server refuses
constexpr char kOk[] = "OK";
constexpr char kLastList[] = "l";
constexpr char kMoreList = 'm';
constexpr char kCurrentThread[] = "QC";
constexpr char kFeatureRead[] = "qXfer:features:read";
constexpr size_t kMaxDescriptionBytes = 65536;
constexpr size_t kMaxRegisterDigits = 4; // register numbers up to 0xFFFF
constexpr char kRefusal[] = "E.corvane-host: another GDB client is attached; one at a time";
constexpr char kDebugger[] = "GDB";

} // namespace

const GdbServer::Route GdbServer::kRoutes[] = {
    {"qSupported", false, &GdbServer::Negotiate},
    {"QStartNoAckMode", true, &GdbServer::StartNoAck},
    {"?", true, &GdbServer::HaltReason},
    {"qfThreadInfo", true, &GdbServer::FirstThreads},
    {"qsThreadInfo", true, &GdbServer::MoreThreads},
    {"qThreadExtraInfo,", false, &GdbServer::ExtraInfo},
    {"qC", true, &GdbServer::CurrentThread},
    {"qRcmd,", false, &GdbServer::Monitor},
    {"T", false, &GdbServer::ThreadAlive},
    {"Hg", false, &GdbServer::SelectThread},
    {"Hc", false, &GdbServer::SelectResumeThread},
    {"g", true, &GdbServer::ReadRegisters},
    {"p", false, &GdbServer::ReadRegister},
    {"G", false, &GdbServer::WriteRegisters},
    {"P", false, &GdbServer::WriteRegisters},
    {"M", false, &GdbServer::ForwardChange},
    {"X", false, &GdbServer::ForwardChange},
    {"vFlash", false, &GdbServer::ForwardChange},
    {"vCont?", true, &GdbServer::Forward},
    {"vCont;", false, &GdbServer::Resume},
    {"c", false, &GdbServer::Resume},
    {"C", false, &GdbServer::Resume},
    {"s", false, &GdbServer::Resume},
    {"S", false, &GdbServer::Resume},
    {"D", false, &GdbServer::Detach},
    {"k", true, &GdbServer::Kill},
    {"vKill", false, &GdbServer::Kill},
};

GdbServer::GdbServer(HostSession& session, OpenViews& views, HostPane* tasks, std::vector<HostPane*> shown,
                     LiveTarget& target, const CountingStream& counter, Dashboard& dashboard,
                     const ServerSettings& settings)
    : session_(session), views_(views), tasks_(tasks), shown_(std::move(shown)), target_(target),
      link_(target.Remote().Link()), counter_(counter), dashboard_(dashboard), settings_(settings) {
    clientPacketSize_ = std::min(rsp::kDefaultMaxPayload, target.Remote().MaxPayload());
}

// ---- the session ----

ServeResult GdbServer::Serve(std::unique_ptr<RspStream> client, GdbListener& listener) {
    RspSettings settings;
    settings.timeoutMs = settings_.timeoutMs;
    settings.peer = kDebugger;
    client_ = std::make_unique<RspEndpoint>(std::move(client), settings);
    listener_ = &listener;
    served_ = counter_.Packets();
    while (!ended_ && !EndIfInterrupted(false)) {
        RspEndpoint::Got got = RspEndpoint::Got::kNothing;
        std::string packet;
        std::string error;
        if (!held_.empty()) {
            packet = std::move(held_.front());
            held_.pop_front();
            Handle(packet);
        } else if (!client_->Receive(RspNowMs() + kPollMs, got, packet, error)) {
            ClientFailed(error);
        } else if (got == RspEndpoint::Got::kPacket) {
            Handle(packet);
        } else {
            // The debugger is quiet (an interrupt while the target is halted
            // asks for nothing): time for the dashboard and for newcomers.
            ShowDueStop();
            RefuseNewcomers();
        }
        // A read of the plug-in's that failed ends the session as any other.
        if (!target_.Failure().empty()) {
            TargetFailed(target_.Failure());
        }
    }
    if (settings_.stats && stops_ > 0) {
        unsigned long requests = AddedPackets() - atStops_.packets - dashboards_.packets;
        dashboard_.Note("server cost: " + std::to_string(stops_) + " stops: " + DescribeCost(atStops_) +
                        " before GDB had the stop replies, " + DescribeCost(dashboards_) +
                        " for the dashboard while GDB was quiet, " + std::to_string(requests) +
                        " packets for tasks' registers and monitor commands");
    }
    return result_;
}

void GdbServer::Handle(const std::string& packet) {
    Handler handler = &GdbServer::Forward;
    for (const Route& route : kRoutes) {
        if (route.whole ? packet == route.prefix : packet.rfind(route.prefix, 0) == 0) {
            handler = route.handle;
            break;
        }
    }
    (this->*handler)(packet);
}

void GdbServer::TargetFailed(const std::string& error) {
    if (!ended_) {
        ended_ = true;
        result_ = {true, "the target: " + error};
    }
}

void GdbServer::ClientFailed(const std::string& error) {
    End("GDB: " + error);
}

void GdbServer::End(const std::string& reason) {
    if (!ended_) {
        ended_ = true;
        result_ = {false, reason};
    }
}

bool GdbServer::EndIfInterrupted(bool running) {
    if (settings_.interrupted == nullptr || !settings_.interrupted()) {
        return false;
    }
    if (running) {
        const int64_t deadline = RspNowMs() + settings_.timeoutMs;
        std::string error;
        std::string reply;
        bool stopped = link_.SendInterrupt(error);
        do {
            stopped = stopped && link_.ReceivePacket(deadline, reply, error);
        } while (stopped && IsConsoleOutput(reply));
        if (!stopped) {
            TargetFailed(error);
            return true;
        }
    }
    target_.LeaveAsFound();
    End("interrupted");
    result_.interrupted = true;
    return true;
}

void GdbServer::Reply(const std::string& payload) {
    std::string error;
    if (!ended_ && !client_->Send(payload, error)) {
        ClientFailed(error);
    }
}

void GdbServer::RefuseNewcomers() {
    std::string error;
    std::unique_ptr<RspStream> stream = listener_->Accept(RspNowMs(), error);
    if (stream == nullptr) {
        return;
    }
    RspSettings settings;
    settings.timeoutMs = kRefusalMs;
    settings.peer = "a second GDB";
    RspEndpoint newcomer(std::move(stream), settings);
    std::string packet;
    if (newcomer.ReceivePacket(newcomer.ReplyDeadline(), packet, error)) {
        newcomer.Post(kRefusal, error);
    }
    std::fprintf(settings_.log, "corvane-host: refused a second GDB client: one is attached\n");
    std::fflush(settings_.log);
}

// ---- the target side ----

bool GdbServer::TargetReply(std::string& reply) {
    std::string error;
    while (link_.ReceivePacket(link_.ReplyDeadline(), reply, error)) {
        if (!IsConsoleOutput(reply)) {
            return true;
        }
        Reply(reply);
    }
    TargetFailed(error);
    return false;
}

bool GdbServer::AskTarget(const std::string& request, std::string& reply) {
    std::string error;
    if (!link_.Send(request, error)) {
        TargetFailed(error);
        return false;
    }
    return TargetReply(reply);
}

bool GdbServer::PassToTarget(const std::string& request) {
    ++passed_;
    std::string error;
    if (!link_.Send(request, error)) {
        TargetFailed(error);
        return false;
    }
    return true;
}

void GdbServer::Forward(const std::string& packet) {
    std::string reply;
    if (PassToTarget(packet) && TargetReply(reply)) {
        Reply(reply);
    }
}

void GdbServer::ForwardChange(const std::string& packet) {
    Forward(packet);
    views_.TargetChanged();
}

// ---- features ----

void GdbServer::Negotiate(const std::string& packet) {
    std::string reply;
    ++passed_; // the debugger's own request, in the target's terms
    if (!AskTarget(SupportedRequestForTarget(packet), reply)) {
        return;
    }
    targetFeatures_ = reply;
    if (OffersNoAck(reply) && !link_.NoAck()) {
        std::string answer;
        if (!AskTarget("QStartNoAckMode", answer)) {
            return;
        }
        link_.SetNoAck(answer == kOk);
    }
    Reply(SupportedReplyForClient(reply, clientPacketSize_));
}

void GdbServer::StartNoAck(const std::string&) {
    Reply(kOk);
    client_->SetNoAck(true);
}

// ---- threads ----

const ThreadTable& GdbServer::Threads() {
    if (threadsAt_ != views_.Generation()) {
        threads_ = tasks_ == nullptr ? ThreadTable() : ThreadTable::FromTasksPane(views_.Fresh(*tasks_));
        threadsAt_ = views_.Generation();
        rebuilt_.clear();
        if (!threads_.Exists(selected_)) {
            selected_ = threads_.Current();
        }
    }
    return threads_;
}

std::string GdbServer::WhoRuns() {
    const ThreadTable& threads = Threads();
    if (!threads.Known()) {
        return "no kernel found yet: one thread, the target's own";
    }
    // As GDB writes thread ids to its user: in decimal.
    std::string thread = "thread " + std::to_string(threads.Current());
    const TaskThread* task = threads.Find(threads.Current());
    if (task == nullptr) {
        return "no task runs: " + thread + " is the processor's own";
    }
    return thread + (task->name.empty() ? "" : " (" + task->name + ")") + " runs";
}

void GdbServer::HaltReason(const std::string& packet) {
    std::string reply;
    if (PassToTarget(packet) && TargetReply(reply)) {
        Reply(Threads().Known() ? NameStopThread(reply, Threads().Current()) : reply);
    }
}

void GdbServer::FirstThreads(const std::string& packet) {
    listed_ = 0;
    MoreThreads(packet);
}

void GdbServer::MoreThreads(const std::string& packet) {
    if (!Threads().Known()) {
        Forward(packet);
        return;
    }
    std::vector<uint32_t> ids = Threads().Ids();
    std::string list;
    for (; listed_ < ids.size(); ++listed_) {
        std::string id = ThreadIdText(ids[listed_]);
        if (!list.empty() && list.size() + 1 + id.size() + 1 > clientPacketSize_) {
            break;
        }
        list += (list.empty() ? "" : ",") + id;
    }
    Reply(list.empty() ? kLastList : kMoreList + list);
}

void GdbServer::ExtraInfo(const std::string& packet) {
    if (!Threads().Known()) {
        Forward(packet);
        return;
    }
    ThreadId id = ParseThreadId(packet.substr(packet.find(',') + 1));
    if (id.kind != ThreadId::kOne || !Threads().Exists(id.id)) {
        Reply(kError);
        return;
    }
    Reply(EncodeHex(Threads().ExtraInfo(id.id)));
}

void GdbServer::CurrentThread(const std::string& packet) {
    if (!Threads().Known()) {
        Forward(packet);
        return;
    }
    Reply(kCurrentThread + ThreadIdText(Threads().Current()));
}

void GdbServer::ThreadAlive(const std::string& packet) {
    if (!Threads().Known()) {
        Forward(packet);
        return;
    }
    ThreadId id = ParseThreadId(packet.substr(1));
    Reply(id.kind == ThreadId::kOne && Threads().Exists(id.id) ? kOk : kError);
}

void GdbServer::SelectThread(const std::string& packet) {
    if (!Threads().Known()) {
        Forward(packet);
        return;
    }
    ThreadId id = ParseThreadId(packet.substr(2));
    if (id.kind == ThreadId::kAny || id.kind == ThreadId::kAll) {
        selected_ = Threads().Current();
    } else if (id.kind == ThreadId::kOne && Threads().Exists(id.id)) {
        selected_ = id.id;
    } else {
        Reply(kError);
        return;
    }
    Reply(kOk);
}

void GdbServer::SelectResumeThread(const std::string& packet) {
    if (!Threads().Known()) {
        Forward(packet);
        return;
    }
    // Continue and step act on the processor, whichever task is named.
    ThreadId id = ParseThreadId(packet.substr(2));
    Reply(id.kind == ThreadId::kBad || (id.kind == ThreadId::kOne && !Threads().Exists(id.id)) ? kError
                                                                                               : kOk);
}

// ---- registers ----

bool GdbServer::SelectedIsProcessor() {
    return !Threads().Known() || selected_ == Threads().Current();
}

const CoreRegisters* GdbServer::TaskRegisters(uint32_t id) {
    auto found = rebuilt_.find(id);
    if (found == rebuilt_.end()) {
        std::optional<CoreRegisters> registers;
        const TaskThread* task = Threads().Find(id);
        uint8_t saved[saved_context::kSize] = {};
        if (task != nullptr && task->context &&
            target_.ReadMemory(*task->context, saved_context::kSize, saved) != 0) {
            registers = RebuildFromContext(*task->context, saved);
        }
        found = rebuilt_.emplace(id, registers).first;
    }
    return found->second ? &*found->second : nullptr;
}

bool GdbServer::FetchDescription(const std::string& annex, std::string& text) {
    text.clear();
    size_t chunk = target_.Remote().MaxPayload() / 2;
    while (text.size() < kMaxDescriptionBytes) {
        std::string reply;
        std::string request = std::string(kFeatureRead) + ":" + annex + ":" +
                              HexNumber(static_cast<uint32_t>(text.size())) + "," +
                              HexNumber(static_cast<uint32_t>(chunk));
        if (!AskTarget(request, reply) || reply.empty() ||
            (reply[0] != kMoreList && reply[0] != kLastList[0])) {
            return false;
        }
        text += reply.substr(1);
        if (reply[0] == kLastList[0]) {
            return true;
        }
    }
    return false;
}

const RegisterLayout& GdbServer::Layout() {
    if (!layout_) {
        std::vector<DescribedRegister> described;
        if (targetFeatures_.find(std::string(kFeatureRead) + "+") != std::string::npos) {
            described = ReadDescription([this](const std::string& annex, std::string& text) {
                return FetchDescription(annex, text);
            });
        }
        layout_ = RegisterLayout::FromDescription(described);
    }
    return *layout_;
}

void GdbServer::ReadRegisters(const std::string& packet) {
    if (SelectedIsProcessor()) {
        Forward(packet);
        return;
    }
    const CoreRegisters* registers = TaskRegisters(selected_);
    std::string reply = Layout().AllRegisters(registers);
    if (!ended_) {
        Reply(reply);
    }
}

void GdbServer::ReadRegister(const std::string& packet) {
    if (SelectedIsProcessor()) {
        Forward(packet);
        return;
    }
    std::string digits = packet.substr(1);
    if (digits.empty() || digits.size() > kMaxRegisterDigits || !IsHex(digits)) {
        Reply(kError);
        return;
    }
    const CoreRegisters* registers = TaskRegisters(selected_);
    std::optional<std::string> value =
        Layout().OneRegister(static_cast<unsigned>(std::stoul(digits, nullptr, 16)), registers);
    if (!ended_) {
        Reply(value.value_or(kError));
    }
}

void GdbServer::WriteRegisters(const std::string& packet) {
    // A task that is not running has no registers to write, only a saved
    // context that the kernel will restore.
    if (!SelectedIsProcessor()) {
        Reply(kError);
        return;
    }
    ForwardChange(packet);
    std::string error;
    if (!ended_ && !target_.UpdateStackPointer(error)) {
        TargetFailed(error);
    }
}

// ---- running ----

void GdbServer::Resume(const std::string& packet) {
    if (PassToTarget(Threads().Known() ? ResumeForTarget(packet) : packet)) {
        AwaitStop();
    }
}

void GdbServer::AwaitStop() {
    while (!ended_ && !EndIfInterrupted(true)) {
        RspEndpoint::Got got = RspEndpoint::Got::kNothing;
        std::string reply;
        std::string error;
        if (!link_.Receive(RspNowMs() + kPollMs, got, reply, error)) {
            TargetFailed(error);
            return;
        }
        if (got == RspEndpoint::Got::kInterrupt) {
            TargetFailed("unexpected interrupt byte from the target");
            return;
        }
        if (got == RspEndpoint::Got::kPacket) {
            if (!IsConsoleOutput(reply)) {
                Stopped(reply);
                return;
            }
            Reply(reply);
            continue;
        }
        std::string packet;
        if (!client_->Receive(RspNowMs(), got, packet, error)) {
            ClientFailed(error);
            return;
        }
        if (got == RspEndpoint::Got::kInterrupt && !link_.SendInterrupt(error)) {
            TargetFailed(error);
            return;
        }
        if (got == RspEndpoint::Got::kPacket) {
            held_.push_back(std::move(packet)); // answered once the target has stopped
        }
        RefuseNewcomers();
    }
}

void GdbServer::Stopped(const std::string& reply) {
    CostMeter meter(counter_);
    if (!IsSignalStop(reply)) {
        if (reply.empty() || (reply[0] != 'W' && reply[0] != 'X')) {
            TargetFailed("the target answered a resume with '" + Shown(reply) + "', not a stop");
            return;
        }
        Reply(reply); // the program exited: nothing left to show
        dashboard_.Note("the target's program exited ('" + Shown(reply) + "')");
        return;
    }
    std::string error;
    if (!target_.UpdateStackPointer(error)) {
        TargetFailed(error);
        return;
    }
    ++stops_;
    views_.TargetChanged();
    const ThreadTable& threads = Threads();
    if (ended_ || !target_.Failure().empty()) {
        return;
    }
    selected_ = threads.Current();
    Reply(threads.Known() ? NameStopThread(reply, threads.Current()) : reply);
    dueStop_.heading =
        "stop " + std::to_string(stops_) + ": signal " + std::to_string(StopSignal(reply)) + ", " + WhoRuns();
    dueStop_.cost = meter.Taken();
    dueStop_.due = true;
    atStops_ += dueStop_.cost;
}

void GdbServer::ShowAttached() {
    std::vector<DashboardPane> panes = ShownPanes();
    dashboard_.Show("attached: " + WhoRuns(), panes, {});
}

std::vector<DashboardPane> GdbServer::ShownPanes() {
    std::vector<DashboardPane> panes;
    for (HostPane* pane : shown_) {
        panes.push_back({WithoutAccessKey(pane->label), views_.Fresh(*pane)});
    }
    return panes;
}

void GdbServer::ShowDueStop() {
    if (!dueStop_.due) {
        return;
    }
    dueStop_.due = false;
    CostMeter meter(counter_);
    std::vector<DashboardPane> panes = ShownPanes();
    Cost cost = meter.Taken();
    dashboards_ += cost;
    std::vector<std::string> notes;
    if (settings_.stats) {
        notes.push_back("server cost of stop " + std::to_string(stops_) + ": " + DescribeCost(dueStop_.cost) +
                        " before GDB had the stop reply; the dashboard " + DescribeCost(cost) + " more");
    }
    dashboard_.Show(dueStop_.heading, panes, notes);
}

// ---- monitor commands ----

void GdbServer::Monitor(const std::string& packet) {
    std::string command;
    if (!DecodeHex(packet.substr(packet.find(',') + 1), command)) {
        Reply(kError);
        return;
    }
    MonitorRequest request = ParseMonitorCommand(command);
    std::string names = session_.ViewNames();
    std::string text;
    switch (request.kind) {
    case MonitorRequest::kNotOurs:
        ForwardChange(packet);
        return;
    case MonitorRequest::kList:
        text = ViewListText(names);
        break;
    case MonitorRequest::kView:
        if (const RegisteredView* view = session_.FindView(request.label)) {
            HostPane* pane = views_.Open(view->label);
            text = pane == nullptr ? UnknownViewText(request.label, names)
                                   : PaneText({WithoutAccessKey(view->label), views_.Fresh(*pane)},
                                              kDefaultLineWidth, false);
        } else {
            text = UnknownViewText(request.label, names);
        }
        break;
    }
    for (const std::string& output : ConsoleOutputPackets(text, clientPacketSize_)) {
        Reply(output);
    }
    Reply(kOk);
}

// ---- the end ----

void GdbServer::Detach(const std::string& packet) {
    ShowDueStop(); // while the target is still halted: the last stop stays on the dashboard
    Forward(packet);
    End("GDB detached");
}

void GdbServer::Kill(const std::string& packet) {
    // The target may end with its program and close the connection without
    // a reply; 'k' itself expects none.
    std::string error;
    std::string reply;
    ++passed_;
    bool answered = link_.Send(packet, error) && link_.ReceivePacket(link_.ReplyDeadline(), reply, error);
    if (packet != "k") {
        Reply(answered ? reply : kOk);
    }
    End("GDB killed the target's program");
}
