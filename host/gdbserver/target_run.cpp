#include "target_run.h"

#include "packet_translation.h"

namespace {
constexpr char kLetGo[] = "c"; // every server takes it
constexpr int kInterruptSignal = 2;
constexpr int kTrapSignal = 5;
} // namespace

bool TargetRun::Settle() {
    std::string error;
    if (!rooms_.target.UpdateStackPointer(error)) {
        rooms_.session.TargetFailed(error);
        return false;
    }
    rooms_.views.TargetChanged();
    return true;
}

std::string TargetRun::AsInterrupted(const std::string& resume, const std::string& stop) const {
    bool lost = interrupted_ && IsStep(resume) && StopSignal(stop) == kTrapSignal;
    return lost ? WithSignal(stop, kInterruptSignal) : stop;
}

bool TargetRun::Run(const std::string& resume, std::string& stop) {
    interrupted_ = interruptPending_;
    interruptPending_ = false;
    if (!rooms_.link.PassOn(resume)) {
        return false;
    }
    rooms_.debugger.SayWhatWaits();
    // An interrupt that came before the run: a continue stops at once, as
    // the debugger asked.
    if (interrupted_ && !IsStep(resume)) {
        return Interrupt(resume, stop);
    }
    TargetPort& link = rooms_.link.Port();
    std::string error;
    while (rooms_.session.Serving() && !rooms_.interruption.EndIfRequested(true)) {
        TargetPort::Got got = TargetPort::Got::kNothing;
        std::string reply;
        if (!link.Receive(RspNowMs() + kServerPollMs, got, reply, error)) {
            rooms_.session.TargetFailed(error);
            return false;
        }
        if (got == TargetPort::Got::kInterrupt) {
            rooms_.session.TargetFailed("unexpected interrupt byte from the target");
            return false;
        }
        if (got == TargetPort::Got::kPacket) {
            if (!IsConsoleOutput(reply)) {
                stop = AsInterrupted(resume, reply);
                interrupted_ = false;
                return true;
            }
            rooms_.debugger.Reply(reply);
            continue;
        }
        rooms_.refusal.RefuseNewcomers();
        bool interrupt = false;
        if (!rooms_.debugger.PollWhileRunning(interrupt)) {
            break;
        }
        if (interrupt) {
            return Interrupt(resume, stop);
        }
    }
    // The debugger went away while the target ran: it runs on as it was left
    // (Ctrl-C has stopped it; a failed target is no one's).
    free_ = !rooms_.session.Result().interrupted && !rooms_.session.Result().targetFailed;
    interrupted_ = false;
    return false;
}

bool TargetRun::Interrupt(const std::string& resume, std::string& stop) {
    interrupted_ = true;
    // A target that runs on after the interrupt is waited for no longer than any reply.
    std::string reply;
    bool stopped = rooms_.link.Interrupt(reply);
    if (stopped) {
        stop = AsInterrupted(resume, reply);
    }
    interrupted_ = false;
    return stopped;
}

bool TargetRun::LetGo() {
    if (!rooms_.link.PassOn(kLetGo)) {
        return false;
    }
    free_ = true;
    return true;
}

bool TargetRun::Halt(std::string& stop) {
    if (!free_) {
        return true;
    }
    if (!rooms_.link.Interrupt(stop)) {
        return false;
    }
    free_ = false;
    return Settle();
}

bool TargetRun::Watch(std::optional<std::string>& stop) {
    stop.reset();
    if (!free_) {
        return true;
    }
    TargetPort& link = rooms_.link.Port();
    TargetPort::Got got = TargetPort::Got::kNothing;
    std::string reply;
    std::string error;
    if (!link.Receive(RspNowMs(), got, reply, error)) {
        rooms_.session.TargetFailed(error);
        return false;
    }
    if (got != TargetPort::Got::kPacket || IsConsoleOutput(reply)) {
        return true; // no one to show its output to
    }
    free_ = false;
    stop = reply;
    return Settle();
}
