// corvane-host --serve-gdb --one-session as its own process between a
// scripted client and the scripted target: started on any free port (read off
// its "waiting for GDB" line), the client connected, and its end awaited
// within a bound.
#pragma once

#include "kernel_stub.h"
#include "scripted_client.h"
#include "support/child_process.h"

#include <memory>
#include <string>
#include <vector>

class ServerRig {
public:
    static constexpr unsigned kStartMs = 10000;
    static constexpr unsigned kEndMs = 10000;

    explicit ServerRig(const KernelStub::Options& options = KernelStub::Options{}) : target(options) {}

    // Starts corvane-host on the target (with `extra` arguments) and connects
    // the client; false with a reason.
    bool Start(std::string& why, const std::vector<std::string>& extra = {});
    // The port the server listens on.
    uint16_t Port() const { return port_; }
    // The exit status once corvane-host ends (killed after kEndMs: -1).
    int Finish() { return host->Finish(kEndMs); }
    // The last line corvane-host wrote to its standard error.
    std::string LastErrorLine() const;

    KernelStub target;
    std::unique_ptr<ChildProcess> host;
    ScriptedClient client;

private:
    uint16_t port_ = 0;
};
