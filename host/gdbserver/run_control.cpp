/*
 * Carries out the debugger's resume, halt-reason and attach requests as runs and halts of the
 * target. A run that brings back a reply hands it to Stopped, which either ends the session or
 * settles the run, reads the running task, answers the debugger and reports to the display. Halts
 * made for an arriving debugger, and stops found in quiet time, go through the same steps with
 * quiet set, because no resume is waiting for a reply.
 */
#include "run_control.h"

#include "packet_translation.h"
#include "rsp_text.h"
#include "server_replies.h"

namespace {
constexpr char kExited[] = "WX"; // the first letters of the replies of a program that ended
constexpr char kVContContinue[] = "vCont;c";
constexpr char kContinue[] = "c";
constexpr char kVContPrefix[] = "vCont";
constexpr char kRefusal[] = "E.corvane-host: ";
constexpr char kStaysStopped[] = "E.corvane-host: this is a dump of a stop: it cannot continue or step";
} // namespace

Handled RunControl::HaltReason(const std::string& packet) {
    std::string reply;
    if (link_.Pass(packet, reply)) {
        debugger_.Reply(threads_.StopReply(reply));
    }
    return Handled::kConsumed;
}

Handled RunControl::Resume(const std::string& packet) {
    if (!target_.Runs()) {
        debugger_.Reply(kStaysStopped); // GDB warns with it and keeps the stop
        return Handled::kConsumed;
    }
    const std::string resume = ResumeForTarget(packet);
    std::string stop;
    // The running thread needs no thread table (a step of it is the usual
    // one); any other is looked up in it.
    const uint32_t running = threads_.Running();
    ThreadId named = SteppedThread(packet);
    const bool exists =
        named.kind == ThreadId::kOne && (named.id == running || threads_.Threads().Exists(named.id));
    // Only a step can pick another thread. With thread 3 running, a continue gives 3 and goes
    // straight to the target, a step naming existing thread 5 gives 5, and a step naming a missing
    // one falls back to the resume thread.
    uint32_t stepped = !IsStep(packet) ? running : exists ? named.id : threads_.ResumeThread();
    if (stepped == running) {
        if (run_.Run(resume, stop)) {
            Stopped(stop);
        }
        return Handled::kConsumed;
    }
    std::string why;
    const bool vCont = packet.rfind(kVContPrefix, 0) == 0;
    // The first run is a continue in the packet form the debugger used; its own step is sent only
    // once the thread is switched in.
    switch (taskSwitch_.RunUntilRunning(stepped, vCont ? kVContContinue : kContinue, resume, stop, why)) {
    case TaskSwitch::Outcome::kSwitchedIn:
        if (run_.Run(resume, stop)) {
            Stopped(stop);
        }
        break;
    // Another stop came first, so it answers the resume and the step is not sent.
    case TaskSwitch::Outcome::kStopped:
        Stopped(stop);
        break;
    case TaskSwitch::Outcome::kRefused:
        debugger_.Reply(kRefusal + ("cannot step thread " + std::to_string(stepped) + ": " + why));
        break;
    case TaskSwitch::Outcome::kEnded:
        break;
    }
    return Handled::kConsumed;
}

void RunControl::Stopped(const std::string& reply, bool quiet) {
    // Started before settling and reading, so the cost given to the display includes both.
    CostMeter meter = cost_.Meter();
    if (!IsSignalStop(reply)) {
        // "W00" begins with a letter of "WX" and ends the program; an empty reply or "OK" fails
        // the target.
        if (reply.empty() || std::string(kExited).find(reply[0]) == std::string::npos) {
            session_.TargetFailed("the target answered a resume with '" + Shown(reply) + "', not a stop");
            return;
        }
        if (!quiet) {
            debugger_.Reply(reply); // the program exited: nothing left to show
        }
        display_.Note("the target's program exited ('" + Shown(reply) + "')");
        session_.ProgramEnded("the target's program exited");
        return;
    }
    if (!run_.Settle()) {
        return;
    }
    cost_.CountStop();
    // Must come before StopReply, which names the thread from this state.
    threads_.Stopped(running_.Read());
    // A read that failed ends the session once this packet is done.
    if (run_.Failed()) {
        return;
    }
    if (!quiet) {
        debugger_.Reply(threads_.StopReply(reply));
    }
    display_.StopReported(StopSignal(reply), meter);
}

void RunControl::DebuggerCame() {
    std::string stop;
    // Asked before Halt, so that only a target found running goes through the stop's steps.
    bool free = run_.Free();
    attached_ = run_.Halt(stop);
    if (attached_ && free) {
        Stopped(stop, true);
    }
    threads_.Select(threads_.Running());
    threads_.SelectResume(std::nullopt);
}

bool RunControl::Detach() {
    attached_ = false;
    return !target_.Runs() || run_.LetGo();
}

Handled RunControl::Attach(const std::string&) {
    if (attached_) {
        debugger_.Reply(server_reply::kError);
        return Handled::kConsumed;
    }
    std::string stop;
    bool free = run_.Free();
    if (!run_.Halt(stop)) {
        return Handled::kConsumed;
    }
    attached_ = true;
    session_.Attached();
    if (free) {
        Stopped(stop, true);
    }
    // This is the reply to the attach itself, which is why the stop above was quiet.
    return HaltReason("?");
}

void RunControl::Watch() {
    std::optional<std::string> stop;
    if (run_.Watch(stop) && stop) {
        Stopped(*stop, true);
    }
}
