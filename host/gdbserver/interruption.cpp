#include "interruption.h"

#include "packet_translation.h"

bool Interruption::EndIfRequested(bool running) {
    if (requested_ == nullptr || !requested_()) {
        return false;
    }
    if (running) {
        TargetPort& link = target_.Port();
        const int64_t deadline = link.ReplyDeadline();
        std::string error;
        std::string reply;
        bool stopped = link.SendInterrupt(error);
        do {
            stopped = stopped && link.ReceivePacket(deadline, reply, error);
        } while (stopped && IsConsoleOutput(reply));
        if (!stopped) {
            session_.TargetFailed(error);
            return true;
        }
    }
    target_.LeaveAsFound();
    session_.Interrupted();
    return true;
}
