/*
 * Serves memory, registers and the halt state of a target behind a GDB server. Open wraps the
 * connection so that requests pass Watch, which discards whatever cached bytes, registers or
 * read-only results a request may outdate. A memory read first runs the read-only check where it
 * is due, then goes to the cache, which comes back through Fetch for bytes it has to ask for. The
 * first failed exchange is stored in failure_, and from then on Step and the reads give up without
 * sending anything.
 */
#include "real/live_target.h"

#include "base/hex_word.h"
#include "memory/memory_map.h"
#include "memory/request_effect.h"
#include "rsp/watched_stream.h"
#include "target/probe_latency.h"
#include "threads/target_description.h"

#include <cstdio>

namespace {
constexpr char kStackPointer[] = "SP";
constexpr char kMemoryMapFeature[] = "qXfer:memory-map:read+";
constexpr char kMemoryMap[] = "memory-map";
// A longer map is a failed read, not a refused one, so it makes Open fail.
constexpr size_t kMaxMemoryMapBytes = 65536;

} // namespace

// The error has nowhere to go here, so a caller who needs it calls Leave first; the second call
// then does nothing, since left_ is set.
LiveTarget::~LiveTarget() {
    std::string error;
    Leave(error);
}

void LiveTarget::DeclareProgram(const std::vector<LoadableSection>& sections, const std::string& file) {
    for (const LoadableSection& section : sections) {
        cache_.DeclareSection(section.address, section.size);
        // Writable sections change as the program runs and would differ from the file, so only the
        // cache learns of them.
        if (!section.writable) {
            check_.DeclareSection(section.address, section.size);
        }
    }
    file_ = file;
}

bool LiveTarget::Leave(std::string& error) {
    bool detach = !left_ && open_ && failure_.empty() && remote_.WasRunning() && !options_.haltOnExit;
    // Set before the detach is tried, so a failed one is not repeated by the destructor.
    left_ = true;
    if (detach && !remote_.Detach(error)) {
        error = "the target was found running but stays halted: " + error;
        return false;
    }
    return true;
}

bool LiveTarget::Fail(const std::string& error) {
    // Later errors mostly follow from the first, so only that one is kept.
    if (failure_.empty()) {
        failure_ = error;
    }
    return false;
}

bool LiveTarget::ReadStackPointer(std::string& error) {
    uint32_t sp = 0;
    if (!remote_.ReadStackPointer(sp, error)) {
        return Fail(error);
    }
    SetRegister(kStackPointer, sp);
    return true;
}

bool LiveTarget::UpdateStackPointer(std::string& error) {
    refusedReads_ = 0;
    uint32_t sp = 0;
    std::string registers;
    if (!remote_.ReadRegisters(registers, sp, error)) {
        return Fail(error);
    }
    SetRegister(kStackPointer, sp);
    registers_ = std::move(registers);
    return true;
}

const std::string* LiveTarget::RegistersAtStop() const {
    return registers_ ? &*registers_ : nullptr;
}

bool LiveTarget::Open(const HostPort& address, std::string& error) {
    std::unique_ptr<RspStream> stream = ConnectTcpRetrying(
        address, options_.replyTimeoutMs, options_.connectMs, options_.interrupted, options_.retrying, error);
    return stream == nullptr ? Fail(error) : Open(std::move(stream), error);
}

bool LiveTarget::Open(std::unique_ptr<RspStream> connection, std::string& error) {
    // A request passes the counter, then Watch, then the wire. The callback holds `this`, so the
    // object must stay where it is while connected.
    auto watched = std::make_unique<WatchedStream>(std::move(connection),
                                                   [this](const std::string& request) { Watch(request); });
    auto counting = std::make_unique<CountingStream>(std::move(watched));
    // Taken before the move below: remote_ owns the stream afterwards, and this pointer only
    // borrows it.
    counter_ = counting.get();
    if (!remote_.Attach(std::move(counting), error)) {
        return Fail(error);
    }
    open_ = true;
    // Memory comes back as two hex digits a byte, so a payload of 4096 characters carries 2048
    // bytes.
    cache_.SetReadAhead(static_cast<uint32_t>(remote_.MaxPayload() / 2));
    if (!DeclareMemoryMap(error) || !CheckReadOnly() || !ReadStackPointer(error)) {
        // CheckReadOnly leaves its reason only in failure_, not in `error`.
        error = failure_.empty() ? error : failure_;
        return false;
    }
    // What attaching cost is thereby left out of Traffic().
    atStop_ = Counted();
    return true;
}

bool LiveTarget::DeclareMemoryMap(std::string& error) {
    if (!remote_.Offers(kMemoryMapFeature)) {
        return true;
    }
    std::string map;
    switch (remote_.ReadObject(kMemoryMap, "", kMaxMemoryMapBytes, map, error)) {
    case GdbRemote::ReadResult::kOk:
        RamOfMemoryMap(map).ForEach(
            [this](const AddressSpan& ram) { cache_.DeclareRam(ram.start, ram.Size()); });
        return true;
    case GdbRemote::ReadResult::kRefused:
        return true; // nothing more is read ahead than the program declares
    case GdbRemote::ReadResult::kFailed:
        break;
    }
    return Fail(error);
}

bool LiveTarget::Step(unsigned ms, std::string& error) {
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    // Taken before the run, so the requests that resume, halt and read registers count towards the
    // new stop.
    atStop_ = Counted();
    if (!remote_.RunFor(ms, options_.interrupted, error)) {
        return Fail(error);
    }
    return UpdateStackPointer(error);
}

void LiveTarget::Watch(const std::string& request) {
    if (requestLatencyUs_ != 0) {
        SpendProbeLatency(requestLatencyUs_);
    }
    RequestEffect effect = EffectOf(request);
    switch (effect.kind) {
    case RequestEffect::kNothing:
        break;
    case RequestEffect::kBytes:
        cache_.Forget(effect.address, effect.length);
        break;
    // RegistersAtStop() gives null from here until UpdateStackPointer reads them again.
    case RequestEffect::kTarget:
        cache_.Drop();
        registers_.reset();
        break;
    }
    // Judged apart from the first switch, as one request can outdate both cached bytes and the
    // read-only check.
    switch (effect.readOnly) {
    case RequestEffect::kNone:
        break;
    case RequestEffect::kRange:
        check_.Distrust(effect.address, effect.length);
        break;
    case RequestEffect::kAllReadOnly:
        DistrustReadOnly();
        break;
    }
}

// A refusal concerns one request and leaves the connection usable; only kFailed is stored and ends
// the session.
MemoryRead LiveTarget::Outcome(GdbRemote::ReadResult result, const std::string& error) {
    switch (result) {
    case GdbRemote::ReadResult::kOk:
        return MemoryRead::kOk;
    case GdbRemote::ReadResult::kRefused:
        return MemoryRead::kRefused;
    case GdbRemote::ReadResult::kFailed:
        break;
    }
    Fail(error);
    return MemoryRead::kFailed;
}

MemoryRead LiveTarget::Fetch(uint32_t address, uint32_t length, uint8_t* destination) {
    std::string error;
    GdbRemote::ReadResult result = remote_.ReadMemory(address, length, destination, error);
    return Outcome(result, error);
}

MemoryRead LiveTarget::Crc(uint32_t address, uint32_t length, uint32_t& crc) {
    std::string error;
    GdbRemote::ReadResult result = remote_.Crc(address, length, crc, error);
    return Outcome(result, error);
}

// True also when the bytes differ or the server refuses: a difference is told by Finding(), not by
// this result.
bool LiveTarget::CheckReadOnly() {
    return !check_.Due() || check_.Run(*this) != MemoryRead::kFailed;
}

const ReadOnlyCheck& LiveTarget::CheckedReadOnly() {
    if (failure_.empty()) {
        CheckReadOnly();
    }
    return check_;
}

bool LiveTarget::ReadStopRegisters(StopRegisters& registers, std::string& error) {
    registers = StopRegisters{};
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    // The halt reason says what stopped the target, whoever made it stop;
    // the registers are those this stop read, where it read them.
    std::string packet;
    // 'g' is sent only when this stop's registers are no longer held; otherwise `packet` stays
    // empty and line by line the kept copy is used.
    if (!remote_.ReadHaltReason(error) || (!registers_ && !remote_.ReadRegisterPacket(packet, error))) {
        return Fail(error);
    }
    registers.packet = registers_ ? *registers_ : packet;
    registers.signal = remote_.LastSignal();
    bool failed = false;
    // The callback returns false for a refused document and a broken connection alike, so `failed`
    // tells them apart. A server without a description still yields success, with an empty list.
    ReadDescription([&](const std::string& name, std::string& text) {
        if (failed) {
            return false;
        }
        switch (remote_.ReadDescriptionDocument(name, text, error)) {
        case GdbRemote::ReadResult::kOk:
            registers.description.push_back({name, text});
            return true;
        case GdbRemote::ReadResult::kRefused:
            return false;
        case GdbRemote::ReadResult::kFailed:
            failed = true;
            return false;
        }
        return false;
    });
    return !failed || Fail(error);
}

// Returns 1 for a complete read and 0 otherwise, not a byte count: 16 bytes read give 1.
uint32_t LiveTarget::ReadMemory(uint32_t address, uint32_t length, void* destination) {
    // Before the attach (a session may be set up first) there is nothing to read.
    if (destination == nullptr || !open_ || !failure_.empty() || !CheckReadOnly()) {
        return 0;
    }
    switch (cache_.Read(address, length, static_cast<uint8_t*>(destination))) {
    case MemoryRead::kOk:
        return 1;
    case MemoryRead::kRefused:
        // Only refusals count; a failed connection is already in failure_ through Outcome.
        ++refusedReads_;
        return 0;
    case MemoryRead::kFailed:
        break;
    }
    return 0;
}

void LiveTarget::ReadAhead(const AddressRanges& wanted) {
    if (failure_.empty() && CheckReadOnly()) {
        cache_.ReadAhead(wanted);
    }
}

TargetTraffic LiveTarget::Counted() const {
    const GdbRemote::Traffic& wire = remote_.Counted();
    const CacheCounts& cache = cache_.Counts();
    TargetTraffic counted;
    counted.memoryRequests = wire.memoryRequests;
    counted.memoryBytes = wire.memoryBytes;
    counted.registerRequests = wire.registerRequests;
    counted.reads = cache.reads;
    counted.fromCache = cache.fromCache;
    counted.fromFile = cache.fromFile;
    return counted;
}

// Subtracts the snapshot in atStop_: 120 memory requests in all with 100 at the snapshot give 20.
TargetTraffic LiveTarget::Traffic() const {
    TargetTraffic now = Counted();
    now.memoryRequests -= atStop_.memoryRequests;
    now.memoryBytes -= atStop_.memoryBytes;
    now.registerRequests -= atStop_.registerRequests;
    now.reads -= atStop_.reads;
    now.fromCache -= atStop_.fromCache;
    now.fromFile -= atStop_.fromFile;
    return now;
}

void LiveTarget::DistrustReadOnly() {
    check_.DistrustAll();
    // Lets TakeFinding report again if the next comparison still finds a difference.
    differenceTold_ = false;
}

// Reports what the last check found and sends no request itself.
std::string LiveTarget::Finding() const {
    std::optional<uint32_t> differs = check_.FirstDifference();
    if (!differs) {
        return {};
    }
    return "the target holds other bytes than '" + file_ + "' in its read-only sections (first at " +
           HexWord(*differs) + "): does it run that program? They are read from the target, not the file";
}

std::string LiveTarget::TakeFinding() {
    if (differenceTold_) {
        return {};
    }
    std::string finding = Finding();
    // Stays false while there is nothing to tell, so a difference found later is still reported.
    differenceTold_ = !finding.empty();
    return finding;
}
