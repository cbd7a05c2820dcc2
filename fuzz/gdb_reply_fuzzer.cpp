// Fuzzes the remote-protocol client with arbitrary bytes as the server's
// side: framing, checksums, escapes, run lengths, acknowledgements and every
// reply the client parses, over a whole session (attach, the memory map,
// reads of memory and of the stack pointer, runs that end by themselves or by
// the interrupt, detach). The first byte decides how the bytes arrive (how many a read
// gets); the rest is all the server ever sends. Nothing waits: once the bytes
// are used up the connection is closed.
#include "gdb_remote.h"
#include "memory_map.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned kTimeoutMs = 1000;
constexpr uint32_t kAddress = 0x20000000;
constexpr uint32_t kSmallRead = 64;
constexpr uint32_t kLargeRead = 5000; // several packets at the usual packet sizes
constexpr size_t kMaxMap = 65536;
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

class ScriptedStream : public RspStream {
public:
    ScriptedStream(const uint8_t* data, size_t size, size_t chunk)
        : data_(data), size_(size), chunk_(chunk) {}

    Status Read(char* buffer, size_t capacity, size_t& got, int64_t) override {
        if (at_ == size_) {
            return Status::kClosed;
        }
        got = std::min({capacity, chunk_, size_ - at_});
        std::memcpy(buffer, data_ + at_, got);
        at_ += got;
        return Status::kOk;
    }
    Status Write(const std::string&, int64_t) override { return Status::kOk; }
    std::string Why() const override { return {}; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t chunk_;
    size_t at_ = 0;
};

// A session as the live target has it; it ends at the first failure.
bool Session(GdbRemote& remote, std::string& error) {
    std::vector<uint8_t> bytes(kLargeRead);
    uint32_t sp = 0;
    std::string registers;
    auto read = [&](uint32_t length) {
        return remote.ReadMemory(kAddress, length, bytes.data(), error) != GdbRemote::ReadResult::kFailed;
    };
    std::string map;
    // As the live target asks for it: only of a server that offers it.
    auto readMap = [&] {
        if (!remote.Offers("qXfer:memory-map:read+")) {
            return true;
        }
        GdbRemote::ReadResult got = remote.ReadObject("memory-map", "", kMaxMap, map, error);
        // The RAM of whatever map came lies inside the address space.
        if (got == GdbRemote::ReadResult::kOk && RamOfMemoryMap(map).Bytes() > kAddressSpace) {
            __builtin_trap();
        }
        return got != GdbRemote::ReadResult::kFailed;
    };
    return readMap() && read(kSmallRead) && remote.ReadRegisters(registers, sp, error) &&
           remote.RunFor(0, {}, error) && read(kLargeRead) && remote.ReadRegisters(registers, sp, error) &&
           remote.RunFor(1, {}, error) && remote.Detach(error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    size_t chunk = size_t{data[0]} + 1;
    GdbRemote remote(kTimeoutMs);
    std::string error;
    if (remote.Attach(std::make_unique<ScriptedStream>(data + 1, size - 1, chunk), error)) {
        Session(remote, error);
    }
    // Every failure is one line.
    if (error.find('\n') != std::string::npos) {
        __builtin_trap();
    }
    return 0;
}
