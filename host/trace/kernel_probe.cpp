/*
 * Reads the running task, the time and the task states out of a stopped kernel's memory. Setup
 * resolves structure members through the symbol table and fetches the control block address of
 * each task once; later stops reuse those places. The time starts from the kernel's millisecond
 * clock and is refined with the tick timer's count when there is one. Task states are read in
 * merged memory regions and decoded with the table of wait objects, which the probe, like the
 * places, refers to without owning.
 */
#include "trace/kernel_probe.h"

#include "base/hex_word.h"
#include "insight/stop_reader.h"
#include "simulated/kernel_image.h"
#include "target/kernel_symbols.h"

#include <algorithm>
#include <cstdio>

namespace {

using kernel_symbol::kCnstbl;
using kernel_symbol::kSystbl;
using kernel_symbol::kTcb;
constexpr char kRunMember[] = "run";
constexpr char kClockMember[] = "systim";
constexpr char kControlTableMember[] = "ctrtbl";
constexpr char kStateMember[] = "msts";
constexpr char kWaitMember[] = "wobjid";

constexpr uint32_t kWord = 4;
constexpr uint32_t kClockSize = 8;
constexpr uint32_t kClockHigh = 0; // the kernel's 64-bit time: upper word first
constexpr uint32_t kClockLow = 4;
constexpr uint32_t kMaxIdSize = 4;

// Cortex-M's SysTick (reload and current value, adjacent) and the
// interrupt control register, whose PENDSTSET shows a tick not yet counted.
constexpr uint32_t kSysTickReload = 0xE000E014;
constexpr uint32_t kSysTickRegisters = 8; // reload, then current value
constexpr uint32_t kSysTickCountMask = 0x00FFFFFF;
constexpr uint32_t kInterruptControl = 0xE000ED04;
constexpr uint32_t kTickPending = 1u << 26;

// Control blocks closer than this are read as one region.
constexpr uint32_t kRegionGap = 256;
// Limits how far merging may stretch one region, and with it the buffer and the length of a single
// read.
constexpr uint32_t kMaxRegion = 4096;

bool Member(const SymbolTable& symbols, const char* symbol, const char* member, MemberPlace& place,
            std::string& error) {
    if (!symbols.FindMember(symbol, member, place)) {
        error = std::string("the program's DWARF gives no member '") + member + "' of " + symbol;
        return false;
    }
    return true;
}

} // namespace

bool FindKernelPlaces(const SymbolTable& symbols, TargetServices& memory, const std::vector<TraceTask>& tasks,
                      KernelPlaces& places, std::string& error) {
    uint32_t systbl = 0;
    uint32_t cnstbl = 0;
    if (!symbols.AddressOf(kSystbl, systbl) || !symbols.AddressOf(kCnstbl, cnstbl)) {
        error = std::string("the program has no symbol ") + kSystbl + " or " + kCnstbl;
        return false;
    }
    MemberPlace run;
    MemberPlace clock;
    MemberPlace controlTable;
    if (!Member(symbols, kSystbl, kRunMember, run, error) ||
        !Member(symbols, kSystbl, kClockMember, clock, error) ||
        !Member(symbols, kCnstbl, kControlTableMember, controlTable, error) ||
        !Member(symbols, kTcb, kStateMember, places.state, error) ||
        !Member(symbols, kTcb, kWaitMember, places.waitObject, error)) {
        return false;
    }
    // The later reads rely on these sizes: run and wobjid must fit the 32-bit values they are
    // decoded into, the state is taken from a single byte, and the clock is read as two 4-byte
    // halves.
    if (run.size == 0 || run.size > kMaxIdSize || clock.size != kClockSize || places.state.size != 1 ||
        places.waitObject.size == 0 || places.waitObject.size > kMaxIdSize) {
        error = "the kernel's run, systim, msts or wobjid member has a size the trace cannot read";
        return false;
    }
    places.runAddress = systbl + run.offset;
    places.runSize = run.size;
    places.clockAddress = systbl + clock.offset;

    uint8_t word[kWord] = {};
    if (memory.ReadMemory(cnstbl + controlTable.offset, kWord, word) != 1) {
        error = std::string("cannot read ") + kCnstbl + "." + kControlTableMember;
        return false;
    }
    // The member holds a pointer to the table, so its value is the base address and the task ID is
    // the index. With the table at 0x20000100, the entry of task 3 is at 0x2000010C.
    uint32_t ctrtbl = LittleEndian(word, kWord);
    for (const TraceTask& task : tasks) {
        uint8_t entry[kWord] = {};
        uint32_t at = ctrtbl + kWord * task.id;
        if (memory.ReadMemory(at, kWord, entry) != 1) {
            error = "cannot read the control block address of task " + std::to_string(task.id) + " at " +
                    HexWord(at);
            return false;
        }
        places.controlBlocks[task.id] = LittleEndian(entry, kWord);
    }
    return true;
}

// The ID looked up and the ID shown can differ. If 6 was added with the prefix "SDTQ" and shown ID
// 5, the result is "SDTQ ID:5".
std::string WaitObjects::Cause(uint32_t id) const {
    auto found = causes_.find(id);
    if (found == causes_.end()) {
        return {};
    }
    return found->second.prefix + " ID:" + std::to_string(found->second.id);
}

TraceState DecodeTaskState(uint8_t state, uint32_t waitObject, const WaitObjects& objects) {
    namespace ki = kernel_image;
    constexpr uint8_t kPhaseBits = ki::kStsReady | ki::kStsWaiting | ki::kStsDormant;
    TraceState decoded;
    // The wait-suspended bit is tested first, so a task that has it counts as waiting whatever its
    // phase bits say. The phase bits are compared as a group; a byte that matches none of the
    // three values keeps the default phase.
    if ((state & ki::kStsWaitSuspended) != 0 || (state & kPhaseBits) == ki::kStsWaiting) {
        decoded.phase = TaskPhase::kWaiting;
        if (waitObject != 0) {
            decoded.cause = objects.Cause(waitObject);
        } else {
            // A wait without an object is named from the sleeping bit alone.
            decoded.cause = (state & ki::kStsSleeping) != 0 ? "SLEEP" : "DELAY";
        }
    } else if ((state & kPhaseBits) == ki::kStsReady) {
        decoded.phase = TaskPhase::kReady;
    } else if ((state & kPhaseBits) == ki::kStsDormant) {
        decoded.phase = TaskPhase::kDormant;
    }
    return decoded;
}

bool KernelProbe::Read(uint32_t address, uint32_t length, uint8_t* destination, std::string& error) {
    if (memory_.ReadMemory(address, length, destination) != 1) {
        error = "the target did not deliver " + std::to_string(length) + " bytes at " + HexWord(address);
        return false;
    }
    return true;
}

bool KernelProbe::ReadNow(Now& now, std::string& error) {
    // run and the clock lie in one structure: one read covers both.
    uint32_t first = std::min(places_.runAddress, places_.clockAddress);
    // The span runs from the lower start to the higher end, in whichever order the two members
    // lie. With the clock at 0x20000008 and a one-byte run at 0x20000010, the read is 9 bytes long
    // from 0x20000008.
    uint32_t last = std::max(places_.runAddress + places_.runSize, places_.clockAddress + kClockSize);
    std::vector<uint8_t> bytes(last - first);
    if (!Read(first, last - first, bytes.data(), error)) {
        return false;
    }
    now.run = LittleEndian(&bytes[places_.runAddress - first], places_.runSize);
    const uint8_t* clock = &bytes[places_.clockAddress - first];
    // Each half is little-endian although the upper half comes first. The upper one is widened
    // before the shift, since shifting a 32-bit value by 32 is undefined.
    now.kernelMs =
        uint64_t{LittleEndian(clock + kClockHigh, kWord)} << 32 | LittleEndian(clock + kClockLow, kWord);
    now.timeNs = now.kernelMs * kNsPerMs;
    if (!tickTimer_) {
        return true;
    }
    uint8_t sysTick[kSysTickRegisters] = {};
    uint8_t control[kWord] = {};
    if (!Read(kSysTickReload, kSysTickRegisters, sysTick, error) ||
        !Read(kInterruptControl, kWord, control, error)) {
        return false;
    }
    // Stored even when the function returns early below, because ResolutionNs reports from the
    // last value read.
    reload_ = LittleEndian(sysTick, kWord) & kSysTickCountMask;
    uint32_t current = LittleEndian(sysTick + kWord, kWord) & kSysTickCountMask;
    if (reload_ == 0 || current > reload_) {
        return true; // not counting ticks (yet)
    }
    // SysTick counts down from the reload value, so the elapsed part is the difference. A full
    // period is reload + 1 counts.
    uint64_t counted = reload_ - current;
    if ((LittleEndian(control, kWord) & kTickPending) != 0) {
        counted += reload_ + 1; // the timer wrapped; the kernel counts that tick when its interrupt is taken
    }
    // Multiplying before dividing keeps the fraction. With a 10 ms tick, reload 9999 and current
    // 2499, 7500 counts add 7.5 ms; with the interrupt pending, 17500 counts add 17.5 ms.
    now.timeNs += counted * tickNs_ / (uint64_t{reload_} + 1);
    return true;
}

double KernelProbe::ResolutionNs() const {
    // A tick of 10 ms with reload 9999 gives 1000 ns per count; with no reload value read yet, the
    // whole tick is the resolution.
    return reload_ == 0 ? static_cast<double>(tickNs_) : static_cast<double>(tickNs_) / (reload_ + 1.0);
}

bool KernelProbe::ReadStates(const std::vector<uint32_t>& tasks, std::vector<StateChange>& states,
                             std::string& error) {
    // One span from the lower field to the end of the higher one serves both fields, so the later
    // offsets are taken relative to low.
    uint32_t low = std::min(places_.state.offset, places_.waitObject.offset);
    uint32_t high = std::max(places_.state.offset + places_.state.size,
                             places_.waitObject.offset + places_.waitObject.size);
    struct Wanted {
        uint32_t task;
        uint32_t address; // of the fields' first byte
    };
    std::vector<Wanted> wanted;
    for (uint32_t task : tasks) {
        auto block = places_.controlBlocks.find(task);
        // A task whose control block is not known is skipped without an error.
        if (block != places_.controlBlocks.end()) {
            wanted.push_back({task, block->second + low});
        }
    }
    // The merge below compares neighbours with unsigned subtraction, so it needs ascending
    // addresses. As a result the states are appended in address order, not in the order asked for;
    // each carries its task ID.
    std::sort(wanted.begin(), wanted.end(),
              [](const Wanted& a, const Wanted& b) { return a.address < b.address; });
    uint32_t fields = high - low;
    for (size_t begin = 0; begin < wanted.size();) {
        // One region over the blocks that lie close together.
        size_t end = begin + 1;
        // With 8 bytes of fields and blocks at 0x1000 and 0x1080, the gap is 120 bytes, so one
        // read of 136 bytes covers both. A repeated address makes the gap wrap to a huge number
        // and just starts another region.
        while (end < wanted.size() &&
               wanted[end].address - (wanted[end - 1].address + fields) <= kRegionGap &&
               wanted[end].address + fields - wanted[begin].address <= kMaxRegion) {
            ++end;
        }
        uint32_t base = wanted[begin].address;
        std::vector<uint8_t> region(wanted[end - 1].address + fields - base);
        if (!Read(base, static_cast<uint32_t>(region.size()), region.data(), error)) {
            // States from earlier regions have already been appended when a later region fails.
            return false;
        }
        for (size_t i = begin; i < end; ++i) {
            const uint8_t* block = &region[wanted[i].address - base];
            uint8_t state = block[places_.state.offset - low];
            uint32_t waitObject =
                LittleEndian(block + (places_.waitObject.offset - low), places_.waitObject.size);
            states.push_back({wanted[i].task, DecodeTaskState(state, waitObject, objects_)});
        }
        begin = end;
    }
    return true;
}
