// corvane-host --serve-gdb through a long debugging session: a debugger that
// steps, lists the threads, looks at a pane now and then and lets the
// dashboard draw, stop after stop, against the scripted target, with the
// server's resident memory taken every so many stops.
#pragma once

#include "server_rig.h"

#include <functional>
#include <string>

class ServerSoak {
public:
    // What a sample sees: the stops so far and the server's resident memory.
    using Sample = std::function<bool(unsigned stops, long residentKb)>;

    // Starts the server with the Tasks view on its dashboard; false with a reason.
    bool Start(std::string& why);
    // Runs `stops` stops, calling `sample` after every `every` of them (and
    // after the last); a sample that answers false ends the run early. False
    // with a reason when the server answered something other than expected.
    bool Run(unsigned stops, unsigned every, const Sample& sample, std::string& why);
    // The debugger detaches; false with a reason unless the server then ends
    // with status 0.
    bool End(std::string& why);

private:
    // The scripted target, without acknowledgements as a probe's server offers.
    static KernelStub::Options Target();
    bool Stop(std::string& why);
    // The reply to `request` begins with `start` and is no error reply.
    bool Expect(const std::string& request, const std::string& start, std::string& why);

    ServerRig rig_{Target()};
    unsigned stops_ = 0;
};
