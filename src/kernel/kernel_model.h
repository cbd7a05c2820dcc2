// The target kernel model: the host's services, the target facts (isCortexM,
// discovered) and the discovered KernelLayout. Owned by the application object;
// views get a reference to it.
#pragma once

#include "kernel/host_api.h"
#include "kernel/kernel_layout.h"
#include "kernel/read_snapshot.h"

// How target reads reach the host. The plug-in always reads in bulk; the
// per-field reader (one host read per field, no snapshot) is kept so that
// tests can compare the two.
enum class ReadStrategy { kBulk, kPerField };

class KernelModel {
public:
    explicit KernelModel(ReadStrategy strategy = ReadStrategy::kBulk)
        : strategy_(strategy), snapshots_(host_, strategy == ReadStrategy::kBulk) {}
    KernelModel(const KernelModel&) = delete;
    KernelModel& operator=(const KernelModel&) = delete;

    ReadStrategy Strategy() const { return strategy_; }
    HostApi& Host() { return host_; }
    const HostApi& Host() const { return host_; }
    // Where this reader's read snapshots stand (ReadSnapshot's constructor).
    ReadSnapshot::Site& Snapshots() { return snapshots_; }

    bool isCortexM = false;
    bool discovered = false;
    KernelLayout layout;

    // Zeroes the version copy and the four size fields (application start).
    void ResetSizes();

    // The one path of every target read: a field inside a region of the
    // current read snapshot is copied from it, any other goes to the host's
    // readMemory. The result is passed back and ignored by callers, who zero
    // the destination first.
    uint32_t ReadTarget(uint32_t address, uint32_t length, void* destination);
    // Reads min(width, 4) bytes at `address` into a zeroed 32-bit value.
    uint32_t ReadValue(uint32_t address, uint32_t width);
    // The value of "`name" (name cut at 98 characters), or 0 when evaluation fails.
    uint32_t EvaluateName(const char* name);
    // The name of the symbol at a code address (symbolAt(address, 0, 8)), as
    // far as it can be read; empty when there is no record or no name.
    HostText SymbolAt(uint32_t address);
    // Looks `member` up in `structure`'s debug information; true and `offset` set when found.
    bool FindMemberOffset(uint16_t& offset, const char* structure, const char* member);
    // kernelVer.version.
    uint16_t KernelVersion() const;
    // Runs discovery unless `discovered` is set.
    void DiscoverKernel();
    // Counts the objects of each kind and checks their tables; false fails discovery.
    bool Census();

private:
    class Discovery;

    // Has the host evaluate `text` (code 2080); false when it reports failure.
    bool EvaluateExpression(const char* text, uint32_t& value);
    // Evaluates a size expression and keeps its low 16 bits.
    bool EvaluateSize(const char* text, uint16_t& size);

    // Looks up the control-block table of a kind present in the target.
    void FindKindTable(const char* symbol, KindTable& table);

    HostApi host_;
    ReadStrategy strategy_;
    ReadSnapshot::Site snapshots_;
};
