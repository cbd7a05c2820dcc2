// A stop's memory cache: the bytes of the target's memory that its readers
// (the plug-in's views, the GDB server, a debugger through the server) asked
// for at this stop, read from the target once and then served from here.
//
// What a byte served from here promises: the target held it at this stop,
// that is, it was read after the last resume, step, reset, memory or register
// write the cache was told of (Drop), while the target stood halted. Halted,
// the processor changes nothing, so a second read could only give the same
// byte (DMA going on in a halted target is the one exception, and it is the
// same for any debugger that reads a table twice).
//
// Which bytes may be cached and read ahead: only declared memory (the
// program's sections and the RAM its target's memory map names, never a
// device region), where reading more than was asked changes nothing. A read
// of other addresses (a device register) goes to the target every time,
// exactly as asked.
//
// The program's read-only bytes come from its file, as a debugger that
// trusts read-only sections takes them, but only where the check of them
// (read_only_check.h) saw the target hold the file's bytes.
//
// A read the target refused is refused again at the same stop, without
// asking, to every reader whose read covers it.
#pragma once

#include "address_ranges.h"
#include "memory_fetch.h"
#include "read_only_check.h"
#include "target_memory.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

// How the cache answered, counted over its life.
struct CacheCounts {
    unsigned long reads = 0;     // reads asked of it
    unsigned long fromCache = 0; // answered from bytes read before at the same stop
    unsigned long fromFile = 0;  // answered from the program's file
    unsigned long refused = 0;   // answered as refused
};

class StopCache {
public:
    // A fill reaches out to these boundaries within declared memory, so that
    // the neighbouring fields of a table come with the first read of it.
    static constexpr uint32_t kFillAlignment = 64;
    // A read the target must be asked for goes on along what the last stops
    // read from there, through gaps of at most this many bytes between their
    // pieces (a probe moves 512 bytes in less time than one more round trip
    // takes: half a millisecond at 1 MB/s, against one or two), as far as one
    // request takes (SetReadAhead): so that a stop that reads what the last
    // ones read takes one request per area, and one that reads little (a
    // debugger's step) no more than one.
    static constexpr uint64_t kJoinGap = 512;
    static constexpr uint32_t kDefaultReadAhead = 1024;
    // The most of a stop's reads remembered, of how many stops, and the most
    // a stop's cache holds (a debugger's dump of a large area is read, not kept).
    static constexpr uint64_t kMaxRemembered = uint64_t{64} << 10;
    static constexpr size_t kRememberedStops = 4;
    static constexpr uint64_t kMaxCachedBytes = uint64_t{16} << 20;

    // `file` holds the program's sections as its file has them; `check`
    // says where it may answer for the target.
    StopCache(MemoryFetch& fetch, const TargetMemory& file, const ReadOnlyCheck& check)
        : fetch_(fetch), file_(file), check_(check) {}

    // A section of the program: it may be cached and read ahead, but for any
    // part of it in a device region of the Cortex-M memory map.
    void DeclareSection(uint32_t address, uint32_t size);
    // RAM that the target's memory map names.
    void DeclareRam(uint32_t address, uint64_t size);
    // The most bytes a read goes on to (what one request to the target carries).
    void SetReadAhead(uint32_t bytes) { readAhead_ = bytes; }

    MemoryRead Read(uint32_t address, uint32_t length, uint8_t* destination);
    // Reads ahead of their readers the declared bytes of `wanted` that this
    // stop has not (e.g. every task's saved context, once the debugger lists
    // the threads whose registers it asks for next): pieces less than
    // kJoinGap apart in one request, each of at most the read-ahead. A
    // refusal here is no reader's: the reads themselves ask again.
    MemoryRead ReadAhead(const AddressRanges& wanted);

    // The target may have changed (a resume, a step, a write, a reset): the
    // bytes and refusals of this stop are forgotten; what it read guides the
    // reads of the next ones.
    void Drop();
    // These bytes changed and nothing else did (a breakpoint instruction put
    // in or taken out): they alone are forgotten.
    void Forget(uint32_t address, uint32_t length);

    const CacheCounts& Counts() const { return counts_; }
    // Memory that may be cached and read ahead.
    const AddressRanges& Declared() const { return declared_; }

private:
    // A piece of the read that lies wholly inside declared memory, or wholly outside it.
    MemoryRead ReadDeclared(uint32_t address, uint32_t length, uint8_t* destination);
    // One request for exactly these bytes; `keep`: they are declared memory.
    MemoryRead ReadExactly(uint32_t address, uint32_t length, uint8_t* destination, bool keep);
    // Reads [address, address + length) from the target into the cache.
    MemoryRead Fill(uint32_t address, uint64_t length);
    // Copies cached bytes; false unless every one of them is cached.
    bool Copy(uint32_t address, uint32_t length, uint8_t* destination) const;
    void Store(uint32_t address, const std::vector<uint8_t>& bytes);
    bool KnownRefused(uint32_t address, uint32_t length) const;
    // Where a read of `wanted` (inside declared `area`) ends once it goes on.
    uint64_t ReadAheadEnd(const AddressSpan& wanted, const AddressSpan& area) const;

    MemoryFetch& fetch_;
    const TargetMemory& file_;
    const ReadOnlyCheck& check_;
    AddressRanges declared_;
    CacheCounts counts_;
    unsigned long requests_ = 0; // made of fetch_

    std::map<uint32_t, std::vector<uint8_t>> cached_; // disjoint runs, by start
    uint64_t cachedBytes_ = 0;
    std::vector<AddressSpan> refused_; // this stop's refused reads
    AddressRanges used_;               // declared memory read at this stop
    uint64_t usedBytes_ = 0;
    std::deque<AddressRanges> recentUses_; // ... at the last stops that read any
    AddressRanges lastUsed_;               // all of those
    uint32_t readAhead_ = kDefaultReadAhead;
};
