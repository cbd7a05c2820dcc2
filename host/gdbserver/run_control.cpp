#include "run_control.h"

#include "packet_translation.h"
#include "rsp_text.h"

namespace {
constexpr char kExited[] = "WX"; // the first letters of the replies of a program that ended
constexpr char kStaysStopped[] = "E.corvane-host: this is a dump of a stop: it cannot continue or step";
} // namespace

Handled RunControl::HaltReason(const std::string& packet) {
    std::string reply;
    if (rooms_.link.Pass(packet, reply)) {
        rooms_.debugger.Reply(rooms_.threads.StopReply(reply));
    }
    return Handled::kConsumed;
}

Handled RunControl::Resume(const std::string& packet) {
    if (!rooms_.target.Runs()) {
        rooms_.debugger.Reply(kStaysStopped); // GDB warns with it and keeps the stop
        return Handled::kConsumed;
    }
    if (rooms_.link.PassOn(rooms_.threads.Resume(packet))) {
        AwaitStop();
    }
    return Handled::kConsumed;
}

void RunControl::AwaitStop() {
    TargetPort& link = rooms_.link.Port();
    while (rooms_.session.Serving() && !rooms_.interruption.EndIfRequested(true)) {
        TargetPort::Got got = TargetPort::Got::kNothing;
        std::string reply;
        std::string error;
        if (!link.Receive(RspNowMs() + kServerPollMs, got, reply, error)) {
            rooms_.session.TargetFailed(error);
            return;
        }
        if (got == TargetPort::Got::kInterrupt) {
            rooms_.session.TargetFailed("unexpected interrupt byte from the target");
            return;
        }
        if (got == TargetPort::Got::kPacket) {
            if (!IsConsoleOutput(reply)) {
                Stopped(reply);
                return;
            }
            rooms_.debugger.Reply(reply);
            continue;
        }
        rooms_.refusal.RefuseNewcomers();
        bool interrupt = false;
        if (!rooms_.debugger.PollWhileRunning(interrupt)) {
            return;
        }
        if (interrupt) {
            // A target that runs on after the interrupt is waited for no longer than any reply.
            std::string stop;
            if (rooms_.link.Interrupt(stop)) {
                Stopped(stop);
            }
            return;
        }
    }
}

void RunControl::Stopped(const std::string& reply) {
    CostMeter meter = rooms_.cost.Meter();
    if (!IsSignalStop(reply)) {
        if (reply.empty() || std::string(kExited).find(reply[0]) == std::string::npos) {
            rooms_.session.TargetFailed("the target answered a resume with '" + Shown(reply) +
                                        "', not a stop");
            return;
        }
        rooms_.debugger.Reply(reply); // the program exited: nothing left to show
        rooms_.display.Note("the target's program exited ('" + Shown(reply) + "')");
        return;
    }
    std::string error;
    if (!rooms_.target.UpdateStackPointer(error)) {
        rooms_.session.TargetFailed(error);
        return;
    }
    rooms_.cost.CountStop();
    rooms_.views.TargetChanged();
    rooms_.threads.Stopped(rooms_.running.Read());
    // A read that failed ends the session once this packet is done.
    if (!rooms_.target.Failure().empty()) {
        return;
    }
    rooms_.debugger.Reply(rooms_.threads.StopReply(reply));
    rooms_.display.StopReported(StopSignal(reply), meter);
}
