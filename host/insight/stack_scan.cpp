/*
 * Measures how much of each stack still holds the fill byte, and derives peak use and signs of
 * overflow from it. Scan works in passes: it reads a first part of each stack, looks for the fill
 * if none is known, reads on where all bytes so far are fill, then judges each stack. A fill once
 * set stays for the scanner's life, and known_ carries each untouched length to the next scan to
 * shorten its read.
 */
#include "insight/stack_scan.h"

#include "base/hex_word.h"
#include "target/symbol_table.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr uint32_t kWord = 4;
constexpr uint8_t kZeroedMemory = 0x00;
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

// The bytes of whole words of `fill` at the start of `bytes`.
uint32_t FillRun(const std::vector<uint8_t>& bytes, uint8_t fill) {
    // Only whole words count: 18 fill bytes give 16, and one changed byte ends the run at the
    // start of its word.
    uint32_t run = 0;
    while (run + kWord <= bytes.size() && std::all_of(bytes.begin() + run, bytes.begin() + run + kWord,
                                                      [fill](uint8_t b) { return b == fill; })) {
        run += kWord;
    }
    return run;
}

// The end address counts as inside, since the pointer of an empty descending stack equals base +
// size: base 0x1000 with size 0x100 holds 0x1100. The 64-bit sum keeps a stack at the top of
// memory from wrapping to 0.
bool Holds(uint32_t base, uint32_t size, uint64_t address) {
    return address >= base && address <= uint64_t{base} + size;
}
} // namespace

struct StackScanner::Look {
    const PaneTask* task = nullptr;
    uint32_t base = 0;
    uint32_t size = 0;
    uint32_t cap = 0; // bytes from the base that can be untouched: up to the stack pointer
    std::string noPeak;
    bool readable = false;
    std::vector<uint8_t> bytes; // read from the base
};

// Each readable stack whose first 16 bytes repeat one nonzero byte casts a vote. On a tie the byte
// that reached the count first stays: votes 0xCC, 0xA5, 0xA5, 0xCC give 0xA5. Without a vote fill_
// stays empty.
void StackScanner::Recognise(const std::vector<Look>& looks) {
    std::map<uint8_t, unsigned> votes;
    std::optional<uint8_t> best;
    for (const Look& look : looks) {
        if (!look.readable || look.bytes.size() < kGuardBytes) {
            continue;
        }
        uint8_t atBase = look.bytes.front();
        if (atBase == kZeroedMemory || FillRun(look.bytes, atBase) < kGuardBytes) {
            continue;
        }
        if (++votes[atBase] > (best ? votes[*best] : 0)) {
            best = atBase;
        }
    }
    fill_ = best;
}

StackScan StackScanner::Scan(const std::vector<PaneTask>& tasks, StopReader& reader,
                             const SymbolTable* symbols) {
    std::vector<Look> looks(tasks.size());
    std::vector<ByteRange> first;
    // Stacks refused below make no request, so this maps a range back to its task: if task 0 has
    // no stack, first[0] belongs to looks[1].
    std::vector<size_t> firstOf;
    for (size_t i = 0; i < tasks.size(); ++i) {
        Look& look = looks[i];
        const PaneTask& task = tasks[i];
        look.task = &task;
        if (!task.base || !task.size || *task.size == 0) {
            look.noPeak = "no stack";
            continue;
        }
        look.base = *task.base;
        look.size = *task.size;
        if (look.size > kMaxStackBytes || uint64_t{look.base} + look.size > kAddressSpace) {
            look.noPeak = "stack size beyond reason";
            continue;
        }
        bool pointerInside = task.stackPointer && Holds(look.base, look.size, *task.stackPointer);
        // With base 0x1000, size 0x400 and pointer 0x1300, cap is 0x300. A pointer that is missing
        // or outside says nothing about use, so the whole stack is a candidate.
        look.cap = pointerInside ? *task.stackPointer - look.base : look.size;
        uint32_t length = look.cap;
        auto known = known_.find(task.id);
        // The remembered run counts only for the same base and size; otherwise the ID now has
        // another stack. With 64 bytes known, 68 are read.
        if (fill_ && known != known_.end() && known->second.base == look.base &&
            known->second.size == look.size) {
            length = std::min(look.cap, known->second.bytes + kWord);
        } else if (!fill_ && lookedWithoutFill_) {
            // Just enough for Recognise to vote on. If it finds a fill this time, the second pass
            // extends these short reads within the same scan.
            length = std::min(look.cap, kGuardBytes);
        }
        first.push_back({look.base, length});
        firstOf.push_back(i);
    }
    std::vector<std::optional<std::vector<uint8_t>>> read = reader.Read(first);
    for (size_t k = 0; k < read.size(); ++k) {
        Look& look = looks[firstOf[k]];
        look.readable = read[k].has_value();
        if (look.readable) {
            look.bytes = std::move(*read[k]);
        } else if (first[k].length != 0) {
            look.noPeak = "stack unreadable";
        } else {
            // A stack pointer at the base gives cap 0 and lands here. With no bytes the run is 0,
            // so with a known fill the peak is the full size, unless the task is dormant.
            look.readable = true; // a full stack: nothing left to read
        }
    }
    if (!fill_) {
        Recognise(looks);
        lookedWithoutFill_ = !fill_;
    }

    // A stack still all fill where the last look ended was filled again: the rest, up to its stack pointer.
    std::vector<ByteRange> rest;
    std::vector<size_t> restOf;
    // The fill_ test guards the dereference below: without a fill there is no second pass.
    for (size_t i = 0; fill_ && i < looks.size(); ++i) {
        Look& look = looks[i];
        if (look.readable && look.bytes.size() < look.cap &&
            FillRun(look.bytes, *fill_) == look.bytes.size()) {
            rest.push_back({look.base + static_cast<uint32_t>(look.bytes.size()),
                            look.cap - static_cast<uint32_t>(look.bytes.size())});
            restOf.push_back(i);
        }
    }
    read = reader.Read(rest);
    for (size_t k = 0; k < read.size(); ++k) {
        Look& look = looks[restOf[k]];
        if (read[k]) {
            look.bytes.insert(look.bytes.end(), read[k]->begin(), read[k]->end());
        } else {
            look.readable = false;
            look.noPeak = "stack unreadable";
        }
    }

    StackScan scan;
    scan.fill = fill_;
    scan.fillNamed = named_;
    std::optional<uint32_t> stackPointer;
    bool stackPointerRead = false;
    for (Look& look : looks) {
        const PaneTask& task = *look.task;
        StackFinding finding;
        finding.task = task.id;
        finding.noPeak = look.noPeak;
        if (!look.noPeak.empty()) {
            // Dropping the old run makes the next scan with a known fill read up to cap again.
            known_.erase(task.id);
            scan.stacks.push_back(finding);
            continue;
        }
        bool dormant = task.status == "DORMANT";
        std::vector<std::string> why;
        // A missing fill only rules out the peak; the stack pointer checks below still run and can
        // report an overflow.
        if (!fill_) {
            finding.noPeak = "no fill found";
        } else {
            uint32_t run = FillRun(look.bytes, *fill_);
            known_[task.id] = Untouched{look.base, look.size, run};
            if (dormant && run < kGuardBytes) {
                // Never started, or exited: nothing says where it has been.
                finding.noPeak = "no fill at its base";
            } else {
                // A 1024-byte stack with 256 bytes untouched has a peak of 768.
                finding.peak = look.size - run;
                if (run < kGuardBytes) {
                    why.push_back("fill gone at the base");
                }
            }
        }
        if (!task.Running() && task.stackPointer && !Holds(look.base, look.size, *task.stackPointer)) {
            why.push_back("saved SP " + HexWord(*task.stackPointer) + " outside the stack");
        }
        if (task.Running()) {
            // The pointer is read only when a running task needs it. The separate flag keeps a
            // failed read from being repeated.
            if (!stackPointerRead) {
                stackPointer = reader.StackPointer();
                stackPointerRead = true;
            }
            if (stackPointer && *stackPointer < look.base) {
                why.push_back("SP " + HexWord(*stackPointer) + " below the base");
            }
        }
        for (const std::string& reason : why) {
            finding.overflow += (finding.overflow.empty() ? "" : ", ") + reason;
        }
        if (!why.empty()) {
            finding.below = BelowBase(look.base, tasks, symbols);
        }
        scan.stacks.push_back(finding);
    }
    return scan;
}

std::string BelowBase(uint32_t base, const std::vector<PaneTask>& tasks, const SymbolTable* symbols) {
    // Without this, base - 1 would wrap to 0xFFFFFFFF.
    if (base == 0) {
        return "the start of the address space";
    }
    uint32_t below = base - 1;
    // Stacks are tried before symbols. For base 0x2000 the byte is 0x1FFF, which a stack at 0x1C00
    // of 0x400 bytes just holds.
    for (const PaneTask& task : tasks) {
        if (task.base && task.size && *task.base != base && below >= *task.base &&
            uint64_t{below} < uint64_t{*task.base} + *task.size) {
            return "stack of task " + std::to_string(task.id) + " (" + task.name + ")";
        }
    }
    std::string name;
    uint32_t start = 0;
    if (symbols != nullptr && symbols->DataSymbolAt(below, name, start)) {
        // A symbol starting at 0x1FF3 gives "+12" for 0x1FFF.
        return below == start ? name : name + "+" + std::to_string(below - start);
    }
    return "nothing the program's symbols name";
}
