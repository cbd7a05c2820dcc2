// Checks of one exchange with the in-process server, each a line:
// HandlePacket(server, "p4", "78563412"), tables of them, and what the board
// heard.
#pragma once

#include "in_process_server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The reply to `request` is `reply`.
::testing::AssertionResult HandlePacket(InProcessServer& server, const std::string& request,
                                        const std::string& reply);

struct Exchange {
    std::string request;
    std::string reply;
};
void ExpectExchanges(InProcessServer& server, const std::vector<Exchange>& exchanges);

// How often the board heard `request`.
long Heard(InProcessServer& server, const std::string& request);
// The board's requests from the last `request` on (none when it never heard it).
std::vector<std::string> HeardSince(InProcessServer& server, const std::string& request);

// A number in lower-case hex, as requests write it.
std::string Hex(uint32_t value);
