// The "qSupported" exchange on each side of the server. The debugger's
// features that the server passes on unchanged go to the target; of the
// target's answer the debugger hears what works through the server as it
// does without it, plus the server's own terms: its packet size, its
// no-acknowledgement mode and its thread list as XML (with the tasks' names).
// Features that would change thread ids or the kinds of stop (multiprocess,
// non-stop, fork events, the target's own thread list) stay out on both
// sides: the server speaks of threads itself.
#pragma once

#include <cstddef>
#include <string>

// The request for the target, from the debugger's "qSupported[:features]".
std::string SupportedRequestForTarget(const std::string& request);
// The reply for the debugger, from the target's reply, with packets of at
// most `packetSize` bytes.
std::string SupportedReplyForClient(const std::string& targetReply, size_t packetSize);
// Whether the target offers no-acknowledgement mode in its reply.
bool OffersNoAck(const std::string& targetReply);
