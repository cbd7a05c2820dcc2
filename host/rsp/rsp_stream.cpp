/*
 * Gives the protocol layer a TCP stream whose waits are bounded by deadlines. Read and Write try
 * the socket first and call Wait, a poll with the time left, only when it would block. ConnectOnce
 * tries each resolved address and wraps the first that connects in a SocketStream;
 * ConnectTcpRetrying repeats that while the server refuses. Deadlines are points on the clock of
 * RspNowMs, so they must be built from it.
 */
#include "rsp_stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

int64_t RspNowMs() {
    using namespace std::chrono;
    // steady_clock does not jump when the system time is set, which would otherwise stretch or cut
    // short a running wait.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Takes ownership of fd, which the destructor closes. Non-blocking mode is essential: on a
// blocking socket recv and send could wait past the deadline without ever reaching Wait.
SocketStream::SocketStream(int fd) : fd_(fd) {
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    // Packets are small and answered at once: send each without delay.
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

SocketStream::~SocketStream() {
    close(fd_);
}

// kOk says only that poll woke up, which an error or a hang-up also causes; the caller's next recv
// or send finds out which it was.
RspStream::Status SocketStream::Wait(short events, int64_t deadline) {
    while (true) {
        // Worked out again on each pass, so after a signal (EINTR) poll gets just the time that is
        // left, not the full wait again.
        int64_t left = deadline - RspNowMs();
        if (left <= 0) {
            return Status::kTimeout;
        }
        pollfd waiting{fd_, events, 0};
        int ready = poll(&waiting, 1, static_cast<int>(left));
        if (ready > 0) {
            return Status::kOk;
        }
        if (ready < 0 && errno != EINTR) {
            why_ = std::strerror(errno);
            return Status::kFailed;
        }
    }
}

RspStream::Status SocketStream::Read(char* buffer, size_t capacity, size_t& got, int64_t deadline) {
    while (true) {
        // Reading comes before waiting, so bytes that have already arrived are returned even when
        // the deadline has passed.
        ssize_t count = recv(fd_, buffer, capacity, 0);
        if (count > 0) {
            got = static_cast<size_t>(count);
            return Status::kOk;
        }
        // recv gives 0 when the peer has closed its side, but also for a buffer of size 0, so
        // `capacity` must be above 0.
        if (count == 0) {
            return Status::kClosed;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            why_ = std::strerror(errno);
            return Status::kFailed;
        }
        Status ready = Wait(POLLIN, deadline);
        if (ready != Status::kOk) {
            return ready;
        }
    }
}

RspStream::Status SocketStream::Write(const std::string& bytes, int64_t deadline) {
    size_t written = 0;
    while (written < bytes.size()) {
        // send may take only part of the bytes, so the next pass goes on from `written`.
        // MSG_NOSIGNAL turns the SIGPIPE of a closed connection, which by default ends the
        // process, into the EPIPE handled below.
        ssize_t count = send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Status ready = Wait(POLLOUT, deadline);
            if (ready != Status::kOk) {
                return ready;
            }
            continue;
        }
        if (count < 0 && errno == EPIPE) {
            return Status::kClosed;
        }
        why_ = std::strerror(errno);
        return Status::kFailed;
    }
    return Status::kOk;
}

namespace {

constexpr int64_t kRetryPauseMs = 100; // between attempts on a server that refuses

// ConnectTcp; `refused`: every address refused the connection.
std::unique_ptr<RspStream> ConnectOnce(const HostPort& address, unsigned timeoutMs, bool& refused,
                                       std::string& error) {
    refused = true;
    std::string where = address.host + ":" + std::to_string(address.port);
    AddressList found = ResolveTcp(address, false, error);
    if (found == nullptr) {
        return nullptr;
    }
    std::unique_ptr<RspStream> stream;
    error = "cannot connect to " + where;
    // The timeout applies to each address in turn: two silent addresses at 3000 ms each can take
    // 6000 ms. After a failure `error` describes the last connect that failed.
    for (addrinfo* candidate = found.get(); candidate != nullptr && stream == nullptr;
         candidate = candidate->ai_next) {
        int fd = socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        candidate->ai_protocol);
        if (fd < 0) {
            continue;
        }
        int result = connect(fd, candidate->ai_addr, candidate->ai_addrlen);
        // A non-blocking connect normally reports EINPROGRESS and finishes later. The socket turns
        // writable on failure as well as on success, so SO_ERROR has to be read to tell them
        // apart.
        if (result != 0 && errno == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            int socketError = 0;
            socklen_t length = sizeof socketError;
            if (poll(&waiting, 1, static_cast<int>(timeoutMs)) == 1 &&
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length) == 0 && socketError == 0) {
                result = 0;
            } else {
                // Puts the late result into errno, so the failure branch below handles immediate
                // and delayed failures alike.
                errno = socketError != 0 ? socketError : ETIMEDOUT;
            }
        }
        if (result == 0) {
            stream = std::make_unique<SocketStream>(fd);
        } else {
            // One connect that fails for another reason clears the flag for good: a refusal
            // followed by a timeout gives false. This line and the next read errno before close,
            // which may change it.
            refused = refused && errno == ECONNREFUSED;
            error = "cannot connect to " + where + ": " + std::strerror(errno);
            close(fd);
        }
    }
    if (stream != nullptr) {
        error.clear();
    }
    return stream;
}

} // namespace

std::unique_ptr<RspStream> ConnectTcp(const HostPort& address, unsigned timeoutMs, std::string& error) {
    bool refused = false;
    return ConnectOnce(address, timeoutMs, refused, error);
}

std::unique_ptr<RspStream> ConnectTcpRetrying(const HostPort& address, unsigned timeoutMs, unsigned retryMs,
                                              const std::function<bool()>& stop,
                                              const std::function<void(const std::string&)>& retrying,
                                              std::string& error) {
    const int64_t end = RspNowMs() + retryMs;
    for (bool first = true;; first = false) {
        bool refused = false;
        std::unique_ptr<RspStream> stream = ConnectOnce(address, timeoutMs, refused, error);
        // Success, a failure other than refusal, or a retry time of 0 ends the loop after this
        // attempt, with the error of ConnectOnce unchanged.
        if (stream != nullptr || !refused || retryMs == 0) {
            return stream;
        }
        // `stop` is asked only after a refused attempt, so a stop request takes effect once the
        // current connect or pause is over. An empty function counts as no request.
        if (stop && stop()) {
            error += " (interrupted while trying again)";
            return nullptr;
        }
        if (RspNowMs() >= end) {
            error += " (tried for " + std::to_string(retryMs) + " ms)";
            return nullptr;
        }
        // The notice is given once, after the first refusal, however many attempts follow.
        if (first && retrying) {
            retrying(address.host + ":" + std::to_string(address.port) +
                     " refuses connections (is its GDB server started?): trying again for up to " +
                     std::to_string(retryMs) + " ms");
        }
        // The last pause is cut to the time left, so one more attempt falls at about the end. With
        // 250 ms and instant refusals, attempts start near 0, 100, 200 and 250 ms. If the end
        // passes meanwhile the pause is negative, and sleep_for returns at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kRetryPauseMs, end - RspNowMs())));
    }
}
