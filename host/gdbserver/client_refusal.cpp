#include "client_refusal.h"

#include "rsp_endpoint.h"

namespace {
constexpr unsigned kRefusalMs = 1000; // how long a refused debugger may take to say something
constexpr char kRefusal[] = "E.corvane-host: another GDB client is attached; one at a time";
constexpr char kNewcomer[] = "a second GDB";
} // namespace

void ClientRefusal::RefuseNewcomers() {
    std::string error;
    std::unique_ptr<RspStream> stream = newcomers_->Accept(RspNowMs(), error);
    if (stream == nullptr) {
        return;
    }
    RspSettings settings;
    settings.timeoutMs = kRefusalMs;
    settings.peer = kNewcomer;
    RspEndpoint newcomer(std::move(stream), settings);
    std::string packet;
    if (newcomer.ReceivePacket(newcomer.ReplyDeadline(), packet, error)) {
        newcomer.Post(kRefusal, error);
    }
    std::fprintf(log_, "corvane-host: refused a second GDB client: one is attached\n");
    std::fflush(log_);
}
