/*
 * Drives one debugger session against corvane-host for as many stops as the caller asks. Start
 * negotiates the protocol, Run repeats Stop, and Stop's requests go through Expect, which turns a
 * wrong reply into a reason in `why`. The count in stops_ runs on across calls of Run and paces
 * the pane and dashboard looks. Start has to succeed before Run, and End comes last, since it
 * closes the client and waits for the server to exit.
 */
#include "server_soak.h"

namespace {
constexpr unsigned kPaneEvery = 50;       // stops between two looks at a pane
constexpr unsigned kDashboardEvery = 250; // stops between two quiet moments, when the dashboard draws
constexpr unsigned kDashboardMs = 5000;
constexpr char kError[] = "E";
constexpr uint32_t kStepped = 2; // the task that runs, and that each step names
} // namespace

KernelStub::Options ServerSoak::Target() {
    KernelStub::Options options;
    options.offersNoAck = true;
    return options;
}

bool ServerSoak::Start(std::string& why) {
    rig_.target.SetRunning(kStepped); // the step is the running task's, as GDB's after a stop
    if (!rig_.Start(why, {"--view", "Tasks"})) {
        return false;
    }
    ScriptedClient& gdb = rig_.client;
    if (!gdb.Ask("qSupported:multiprocess+;swbreak+;hwbreak+;xmlRegisters=arm") ||
        gdb.Ask("QStartNoAckMode") != "OK") {
        why = "the server did not negotiate: " + rig_.host->Err();
        return false;
    }
    // Only after the OK: the QStartNoAckMode exchange is itself still acknowledged.
    gdb.StopAcknowledging();
    return true;
}

bool ServerSoak::Expect(const std::string& request, const std::string& start, std::string& why) {
    std::optional<std::string> reply = rig_.client.Ask(request);
    // With an empty `start` the first comparison passes for whatever came, so the test for E is
    // what still refuses an error there.
    if (reply && reply->rfind(start, 0) == 0 && reply->rfind(kError, 0) != 0) {
        return true;
    }
    why = "stop " + std::to_string(stops_) + ": '" + request + "' answered " +
          (reply ? "'" + *reply + "'" : "nothing") + "; corvane-host: " + rig_.LastErrorLine();
    return false;
}

bool ServerSoak::Stop(std::string& why) {
    ++stops_;
    // The 2 in these requests is kStepped written out, so they change together. The chain ends at
    // the first failure, which keeps its reason in `why`.
    if (!Expect("vCont;s:2", "T05", why) || !Expect("qfThreadInfo", "m", why) ||
        !Expect("qsThreadInfo", "l", why) || !Expect("qThreadExtraInfo,2", "", why)) {
        return false;
    }
    if (stops_ % kPaneEvery == 0 && !Expect("qRcmd," + ToHex("corvane Tasks"), "OK", why)) {
        return false;
    }
    if (stops_ % kDashboardEvery == 0) {
        // The heading carries stops_, so the server's own numbering must agree with it: one step,
        // one stop.
        std::string heading = "######## stop " + std::to_string(stops_) + ":";
        if (rig_.host->AwaitOutputLine(heading, kDashboardMs).empty()) {
            why = "the dashboard did not draw stop " + std::to_string(stops_);
            return false;
        }
    }
    rig_.host->Drain();
    return true;
}

bool ServerSoak::Run(unsigned stops, unsigned every, const Sample& sample, std::string& why) {
    for (unsigned stop = 1; stop <= stops; ++stop) {
        if (!Stop(why)) {
            return false;
        }
        // `every` must not be 0. A last stop that is also a multiple is sampled once, and a sample
        // that ends the run is no failure, so `why` stays as it was.
        if ((stop % every == 0 || stop == stops) && !sample(stops_, rig_.host->ResidentKb())) {
            return true;
        }
    }
    return true;
}

bool ServerSoak::End(std::string& why) {
    if (rig_.client.Ask("D") != "OK") {
        why = "the server did not take the detach";
        return false;
    }
    rig_.client.Close(); // the debugger leaves, and the server with its one session
    int status = rig_.Finish();
    if (status != 0) {
        why = "corvane-host ended with status " + std::to_string(status) + ": " + rig_.LastErrorLine();
        return false;
    }
    return true;
}
