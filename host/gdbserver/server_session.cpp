#include "server_session.h"

void ServerSession::Close(const ServeResult& result) {
    if (state_ != State::kEnded) {
        state_ = State::kEnded;
        result_ = result;
    }
}

void ServerSession::TargetFailed(const std::string& error) {
    Close({true, "the target: " + error, false});
}

void ServerSession::DebuggerFailed(const std::string& error) {
    End("GDB: " + error);
}

void ServerSession::End(const std::string& reason) {
    Close({false, reason, false});
}

void ServerSession::Interrupted() {
    Close({false, "interrupted", true});
}
