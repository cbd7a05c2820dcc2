#include "interruption.h"

bool Interruption::EndIfRequested(bool running) {
    if (requested_ == nullptr || !requested_()) {
        return false;
    }
    std::string stop;
    if (running && !link_.Interrupt(stop)) {
        return true; // the target failed, and the session ended with it
    }
    target_.LeaveAsFound();
    session_.Interrupted();
    return true;
}
