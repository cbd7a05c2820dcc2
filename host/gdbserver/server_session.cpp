/*
 * Each way of ending fills in its own result and passes it to Close, which keeps the first and
 * ignores the rest until the session is reset.
 */
#include "server_session.h"

void ServerSession::Close(const ServeResult& result) {
    if (state_ != State::kEnded) {
        state_ = State::kEnded;
        result_ = result;
    }
}

void ServerSession::TargetFailed(const std::string& error) {
    ServeResult result;
    result.targetFailed = true;
    result.reason = "the target: " + error;
    Close(result);
}

void ServerSession::Failed(const std::string& error) {
    ServeResult result;
    result.serverFailed = true;
    result.reason = error;
    Close(result);
}

void ServerSession::DebuggerFailed(const std::string& error) {
    // After a detach, a dropped connection is the expected end, so the connection's error is left
    // out of the reason.
    End(detached_ ? "GDB detached" : "GDB: " + error);
}

void ServerSession::End(const std::string& reason) {
    ServeResult result;
    result.reason = reason;
    Close(result);
}

void ServerSession::ProgramEnded(const std::string& reason) {
    ServeResult result;
    result.reason = reason;
    result.programEnded = true;
    Close(result);
}

void ServerSession::Interrupted() {
    ServeResult result;
    result.reason = "interrupted";
    result.interrupted = true;
    Close(result);
}
