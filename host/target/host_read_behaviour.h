// The ways host debuggers' memory services answer a read, around a simulated
// target: which bytes of a range the host can transfer, what lands in the
// destination when some cannot be, and what the service returns. The plug-in
// may rely on none of it.
//
// Every other service is the target's own.
#pragma once

#include "simulated_target.h"

#include <cstdint>
#include <utility>
#include <vector>

// What a read with bytes it cannot transfer leaves in the destination.
enum class PartialRead {
    kUntouched,      // nothing copied (the simulated target's own behaviour)
    kPrefix,         // the transferable bytes before the first other one
    kSuffix,         // the transferable bytes after the last other one
    kHoles,          // every transferable byte; the others left as they were
    kZeroFill,       // the whole destination set to 0
    kOnesFill,       // the whole destination set to 0xFF
    kPrefixZeroFill, // the prefix copied, every byte after it set to 0
    kPrefixOnesFill, // the prefix copied, every byte after it set to 0xFF
    kHolesZeroFill,  // every transferable byte copied, the others set to 0
    kPatternFill,    // the whole destination filled with the word 0xDEADBEEF, as debug allocators do
};

// What readMemory returns, success or not.
enum class ReadResult {
    kHonest,      // 1 when every byte was read, else 0
    kZero,        // 0, always
    kOne,         // 1, always
    kBytesCopied, // the number of bytes copied from the target
    kRandom,      // any value, from a seeded sequence
};

// What a host cannot transfer even where the target's memory is readable.
struct TransferLimits {
    // A read longer than a word moves only the aligned words inside its range;
    // shorter reads move their bytes.
    bool wholeWordsOnly = false;
    // The page [failingPage, failingPage + pageSize) fails in a read that runs
    // through it (holds bytes before it and after it), as a probe that drops
    // a packet of a long transfer; reads that start or end in it succeed.
    uint32_t failingPage = 0;
    uint32_t pageSize = 0; // 0: no page fails
};

const char* PartialReadName(PartialRead partial);
const char* ReadResultName(ReadResult result);

class HostReadBehaviour : public ForwardingServices {
public:
    HostReadBehaviour(SimulatedTarget& target, PartialRead partial, ReadResult result,
                      const TransferLimits& limits = TransferLimits{});

    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override;

private:
    // Offsets [begin, end) of the range's bytes that the host can transfer.
    using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
    Runs TransferableRuns(uint32_t address, uint32_t length) const;
    // Whether a read of `length` bytes moves whole words only.
    bool WordsOnly(uint32_t length) const;
    // Whether a read runs through the failing page.
    bool RunsThroughFailingPage(uint32_t address, uint32_t length) const;
    uint32_t Result(bool whole, uint32_t copied);

    TargetMemory& memory_;
    PartialRead partial_;
    ReadResult result_;
    TransferLimits limits_;
    uint32_t random_ = 0x2545F491; // xorshift state
};
