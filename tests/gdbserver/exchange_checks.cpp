#include "exchange_checks.h"

#include <algorithm>
#include <cstdio>

::testing::AssertionResult HandlePacket(InProcessServer& server, const std::string& request,
                                        const std::string& reply) {
    std::optional<std::string> got = server.Ask(request);
    if (got == reply) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "'" << request << "' answered " << (got ? "'" + *got + "'" : std::string("nothing"))
           << ", not '" << reply << "'";
}

void ExpectExchanges(InProcessServer& server, const std::vector<Exchange>& exchanges) {
    for (const Exchange& exchange : exchanges) {
        EXPECT_TRUE(HandlePacket(server, exchange.request, exchange.reply));
    }
}

long Heard(InProcessServer& server, const std::string& request) {
    std::vector<std::string> requests = server.Board().Requests();
    return std::count(requests.begin(), requests.end(), request);
}

std::vector<std::string> HeardSince(InProcessServer& server, const std::string& request) {
    std::vector<std::string> requests = server.Board().Requests();
    auto last = std::find(requests.rbegin(), requests.rend(), request);
    return last == requests.rend() ? std::vector<std::string>()
                                   : std::vector<std::string>(last.base() - 1, requests.end());
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}
