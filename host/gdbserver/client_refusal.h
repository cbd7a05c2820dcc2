// Debuggers that come while one is attached are turned away without the
// session ever waiting for them: each gets the refusal as the reply to its
// first packet if it sends one within a second, its connection is closed
// once it is told, gone or a second has passed, and the log says so when it
// comes.
#pragma once

#include "gdb_listener.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class ClientRefusal {
public:
    explicit ClientRefusal(FILE* log) : log_(log) {}

    // Where newcomers arrive while the session is served.
    void Watch(DebuggerSource& newcomers) { newcomers_ = &newcomers; }
    // Takes in a newcomer that is waiting, if any, and deals with every
    // newcomer as far as it can without waiting.
    void RefuseNewcomers();

private:
    struct Newcomer {
        std::unique_ptr<RspStream> stream;
        std::string heard; // what it sent so far
        int64_t until;     // when it has had its time to say something
    };
    // Whether the newcomer is done with: told, gone, or out of time.
    static bool TurnedAway(Newcomer& newcomer, int64_t now);

    FILE* log_;
    DebuggerSource* newcomers_ = nullptr;
    std::vector<Newcomer> waiting_;
};
