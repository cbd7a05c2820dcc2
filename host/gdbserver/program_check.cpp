/*
 * Read-only sections are compared in chunks with the file's bytes, and the outcome stays in
 * verdict_ for Warning until the next Check. A write only marks a check as due; TakeDue hands that
 * mark over and clears it.
 */
#include "program_check.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr uint32_t kChunk = 4096; // bytes compared per read
constexpr char kFlash[] = "vFlash";
} // namespace

ProgramCheck::Verdict ProgramCheck::Check() {
    const ProgramFacts& program = target_.Program();
    verdict_ = Verdict::kUnchecked;
    if (program.fileMemory == nullptr) {
        return verdict_;
    }
    // All sections draw on this one budget, so kHolds speaks for the bytes compared, not for those
    // beyond it.
    uint32_t budget = kMaxCompared;
    std::vector<uint8_t> held(kChunk);
    std::vector<uint8_t> file(kChunk);
    for (const LoadableSection& section : program.sections) {
        if (section.writable) {
            continue;
        }
        for (uint32_t done = 0; done < section.size && budget > 0;) {
            // A section of 5000 bytes is read as 4096 and then 904, if the budget lasts.
            uint32_t length = std::min({section.size - done, kChunk, budget});
            uint32_t address = section.address + done;
            if (!program.fileMemory->Read(address, length, file.data())) {
                // Without the file's bytes this section is given up, and the next one is tried
                // with the verdict as it stands.
                break;
            }
            std::fill(held.begin(), held.end(), 0);
            // One refused chunk ends the check as kUnreadable, even after earlier chunks matched.
            if (target_.Memory().ReadMemory(address, length, held.data()) == 0 ||
                !target_.Failure().empty()) {
                verdict_ = Verdict::kUnreadable;
                return verdict_;
            }
            auto differs = std::mismatch(file.begin(), file.begin() + length, held.begin());
            if (differs.first != file.begin() + length) {
                // The index in the chunk plus the chunk's address gives the first differing byte.
                difference_ = address + static_cast<uint32_t>(differs.first - file.begin());
                verdict_ = Verdict::kDiffers;
                return verdict_;
            }
            verdict_ = Verdict::kHolds;
            done += length;
            budget -= length;
        }
    }
    return verdict_;
}

std::string ProgramCheck::Warning() const {
    if (verdict_ != Verdict::kDiffers) {
        return "";
    }
    char at[16];
    std::snprintf(at, sizeof at, "0x%08X", difference_);
    const std::string& file = target_.Program().file;
    return "warning: the target does not run '" + file +
           "': its code or constants differ from the file's at " + at +
           " (another build?), so the threads and views may be wrong; load the program or give " +
           "corvane-host the ELF file the target runs";
}

// The command letter is skipped and both numbers are hex: "M8000,10:" covers 0x8000 to 0x800F. A
// packet that does not parse leaves the mark alone.
void ProgramCheck::Written(const std::string& packet) {
    unsigned address = 0;
    unsigned length = 0;
    if (packet.rfind(kFlash, 0) == 0) {
        due_ = true; // flash holds code and constants
    } else if (std::sscanf(packet.c_str() + 1, "%x,%x", &address, &length) == 2) {
        Written(address, length);
    }
}

void ProgramCheck::Written(uint32_t address, uint32_t length) {
    for (const LoadableSection& section : target_.Program().sections) {
        // The 64-bit sums keep a range that reaches the top of the address space from wrapping.
        // Ends are exclusive, so a write that stops where a section starts does not touch it.
        bool touches = uint64_t{address} < uint64_t{section.address} + section.size &&
                       uint64_t{section.address} < uint64_t{address} + length;
        due_ = due_ || (!section.writable && touches);
    }
}

bool ProgramCheck::TakeDue() {
    bool due = due_;
    due_ = false;
    return due;
}
