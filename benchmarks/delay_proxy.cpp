// delay-proxy: a GDB remote-protocol proxy that holds every request a
// debugger sends N microseconds before the target's server gets it, as a
// debug probe's round trip would, and counts what it passes on. It stands
// between a client (GDB, corvane-host) and a server (QEMU) for the
// benchmarks; it is no part of corvane-host.
//
//   delay-proxy LISTEN_PORT SERVER_PORT DELAY_US [--marks]
//
// It listens on 127.0.0.1:LISTEN_PORT for one client (and says "listening"
// once it does), connects it to the server at 127.0.0.1:SERVER_PORT and,
// when the client leaves, prints one line a segment. A segment runs from one
// resume (c, s, C, S, vCont;...) to the next, the first from the connection
// to the first resume; with --marks, from one mark to the next instead: a
// request "qbench:LABEL" (e.g. GDB's "maint packet qbench:next") that the
// benchmark sends to name what follows.
//
//   segment 3 (next): 5 requests (m 3, 1400 bytes; g 1; p 0), 12.3 ms from the stop to the last reply
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kMark[] = "qbench:";

struct Segment {
    std::string label; // the mark's
    Clock::time_point startAt{};
    unsigned long requests = 0;
    unsigned long memoryRequests = 0;
    unsigned long long memoryBytes = 0;
    unsigned long registerRequests = 0;
    unsigned long singleRegisterRequests = 0;
    bool stopped = false; // the server's stop reply came
    Clock::time_point stopAt{};
    Clock::time_point lastReplyAt{};
};

bool IsResume(const std::string& packet) {
    return packet == "c" || packet == "s" || (packet.size() >= 1 && (packet[0] == 'C' || packet[0] == 'S')) ||
           (packet.rfind("vCont;", 0) == 0);
}

// Complete packets ("$...#cc") at the front of `pending`, taken off it with
// the bytes before them.
std::vector<std::string> TakePackets(std::string& pending, std::string& through) {
    std::vector<std::string> packets;
    for (;;) {
        size_t start = pending.find('$');
        size_t end = start == std::string::npos ? std::string::npos : pending.find('#', start);
        if (end == std::string::npos || end + 3 > pending.size()) {
            if (start == std::string::npos) {
                through += pending; // acknowledgements, interrupt bytes
                pending.clear();
            } else {
                through += pending.substr(0, start);
                pending.erase(0, start);
            }
            return packets;
        }
        through += pending.substr(0, start);
        packets.push_back(pending.substr(start, end + 3 - start));
        pending.erase(0, end + 3);
    }
}

int Listen(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
        std::perror("delay-proxy: listen");
        std::exit(1);
    }
    return fd;
}

// The server, which may take a moment to open its port after it started.
int Connect(uint16_t port) {
    constexpr int kAttempts = 100;
    constexpr auto kPause = std::chrono::milliseconds(50);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        close(fd);
        std::this_thread::sleep_for(kPause);
    }
    std::perror("delay-proxy: connect");
    std::exit(1);
}

void NoDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool SendAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        done += static_cast<size_t>(sent);
    }
    return true;
}

void Count(Segment& segment, const std::string& frame) {
    const std::string packet = frame.substr(1, frame.size() - 4);
    ++segment.requests;
    unsigned address = 0;
    unsigned length = 0;
    if (packet[0] == 'm' && std::sscanf(packet.c_str(), "m%x,%x", &address, &length) == 2) {
        ++segment.memoryRequests;
        segment.memoryBytes += length;
    } else if (packet == "g") {
        ++segment.registerRequests;
    } else if (packet[0] == 'p') {
        ++segment.singleRegisterRequests;
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool marks = argc == 5 && std::string(argv[4]) == "--marks";
    if (argc != 4 && !marks) {
        std::fprintf(stderr, "usage: delay-proxy LISTEN_PORT SERVER_PORT DELAY_US [--marks]\n");
        return 2;
    }
    const auto delay = std::chrono::microseconds(std::strtoul(argv[3], nullptr, 10));
    int listener = Listen(static_cast<uint16_t>(std::atoi(argv[1])));
    std::printf("listening\n");
    std::fflush(stdout);
    int client = accept(listener, nullptr, nullptr);
    int server = Connect(static_cast<uint16_t>(std::atoi(argv[2])));
    NoDelay(client);
    NoDelay(server);
    std::vector<Segment> segments(1);
    segments.back().startAt = Clock::now();
    std::string fromClient;
    for (bool open = true; open;) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            break;
        }
        char buffer[65536];
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            fromClient.append(buffer, static_cast<size_t>(got));
            std::string through;
            for (const std::string& frame : TakePackets(fromClient, through)) {
                open = open && SendAll(server, through);
                through.clear();
                const std::string packet = frame.substr(1, frame.size() - 4);
                const bool mark = packet.rfind(kMark, 0) == 0;
                if (marks ? mark : IsResume(packet)) {
                    segments.emplace_back();
                    segments.back().label = mark ? packet.substr(sizeof kMark - 1) : "";
                    segments.back().startAt = Clock::now();
                }
                if (!mark) {
                    Count(segments.back(), frame);
                    std::this_thread::sleep_for(delay);
                }
                open = open && SendAll(server, frame);
            }
            open = open && SendAll(server, through);
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            ssize_t got = recv(server, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            const std::string bytes(buffer, static_cast<size_t>(got));
            Segment& segment = segments.back();
            const Clock::time_point now = Clock::now();
            if (!segment.stopped &&
                (bytes.find("$T") != std::string::npos || bytes.find("$S") != std::string::npos)) {
                segment.stopped = true;
                segment.stopAt = now;
            }
            segment.lastReplyAt = now;
            open = SendAll(client, bytes);
        }
    }
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        // A mark's segment from the mark on; a resume's from the stop on.
        const Clock::time_point from = marks ? s.startAt : s.stopAt;
        double ms = (marks || s.stopped) && s.lastReplyAt > from
                        ? std::chrono::duration<double, std::milli>(s.lastReplyAt - from).count()
                        : 0;
        std::printf(
            "segment %zu (%s): %lu requests (m %lu, %llu bytes; g %lu; p %lu), %.1f ms from the %s to the "
            "last reply\n",
            i, s.label.c_str(), s.requests, s.memoryRequests, s.memoryBytes, s.registerRequests,
            s.singleRegisterRequests, ms, marks ? "mark" : "stop");
    }
    close(client);
    close(server);
    close(listener);
    return 0;
}
