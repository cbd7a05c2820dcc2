// The ways host debuggers' memory services answer a read, around a simulated
// target: what lands in the destination when some bytes of the range cannot
// be read, and what the service returns. The plug-in may rely on neither.
//
// Every other service is the target's own.
#pragma once

#include "simulated_target.h"

#include <cstdint>

// What a read with unreadable bytes in its range leaves in the destination.
enum class PartialRead {
    kUntouched, // nothing copied (the simulated target's own behaviour)
    kPrefix,    // the readable bytes before the first unreadable one
    kSuffix,    // the readable bytes after the last unreadable one
    kHoles,     // every readable byte; the unreadable ones left as they were
    kZeroFill,  // the whole destination set to 0
    kOnesFill,  // the whole destination set to 0xFF
};

// What readMemory returns, success or not.
enum class ReadResult {
    kHonest,      // 1 when every byte was read, else 0
    kZero,        // 0, always
    kOne,         // 1, always
    kBytesCopied, // the number of bytes copied from the target
    kRandom,      // any value, from a seeded sequence
};

const char* PartialReadName(PartialRead partial);
const char* ReadResultName(ReadResult result);

class HostReadBehaviour : public ForwardingServices {
public:
    HostReadBehaviour(SimulatedTarget& target, PartialRead partial, ReadResult result);

    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override;

private:
    uint32_t Result(bool whole, uint32_t copied);

    TargetMemory& memory_;
    PartialRead partial_;
    ReadResult result_;
    uint32_t random_ = 0x2545F491; // xorshift state
};
