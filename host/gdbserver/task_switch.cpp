/*
 * Runs the target in a loop until a chosen task reaches its saved pc, using a temporary breakpoint
 * there. Each trap is settled first, then the pc is compared, then the running task is read to see
 * whose stop it is. Another task is stepped once with the breakpoint out, and the loop goes on
 * with it back in. The address, kind and inserted flag are shared by the helpers and set afresh
 * for each run.
 */
#include "gdbserver/task_switch.h"

#include "base/hex_word.h"
#include "gdbserver/packet_translation.h"
#include "gdbserver/server_replies.h"
#include "rsp/rsp_text.h"

namespace {

constexpr unsigned kNarrowKind = 2; // a breakpoint on a 16-bit Thumb instruction
constexpr unsigned kWideKind = 3;   // ... on a 32-bit Thumb-2 one
constexpr unsigned kWideShift = 11; // a halfword whose top five bits are 0b11101, 0b11110 or 0b11111
constexpr unsigned kWideFirst = 0x1D;
constexpr int kTrapSignal = 5;

} // namespace

std::string TaskSwitch::Breakpoint(char letter) const {
    // Removal must name the same address and kind as insertion, so neither field may change while
    // the breakpoint is in.
    return std::string(1, letter) + "0," + HexNumber(address_) + "," + HexNumber(kind_);
}

bool TaskSwitch::Insert(std::string& why) {
    std::string reply;
    if (!link_.Ask(Breakpoint('Z'), reply)) {
        // `why` stays empty when the connection failed; callers tell an ended session from a
        // refusal by that.
        return false;
    }
    if (reply != server_reply::kOk) {
        why = "the target set no breakpoint at " + HexWord(address_) + " ('" + Shown(reply) + "')";
        return false;
    }
    inserted_ = true;
    return true;
}

void TaskSwitch::Remove() {
    if (!inserted_ || !target_.Failure().empty()) {
        return;
    }
    // Saved first because Halt clears it: a target left running is halted for the request and must
    // be let go again afterwards.
    const bool free = run_.Free();
    std::string stop;
    if (free && !run_.Halt(stop)) {
        return;
    }
    std::string reply;
    link_.Ask(Breakpoint('z'), reply);
    inserted_ = false;
    if (free) {
        run_.LetGo();
    }
}

bool TaskSwitch::AtBreakpoint() {
    uint32_t pc = 0;
    // A pc that cannot be read counts as not being at the breakpoint.
    return processor_.Read(CoreRegisters::kPc, pc) && pc == address_;
}

TaskSwitch::Outcome TaskSwitch::RunUntilRunning(uint32_t id, const std::string& resume,
                                                const std::string& step, std::string& stop,
                                                std::string& why) {
    why.clear();
    const RebuiltRegisters* known = threads_.ContextOf(id).Known();
    std::optional<uint32_t> pc = known == nullptr ? std::nullopt : known->Word("pc");
    if (!pc) {
        why = "task " + std::to_string(id) + " has no saved context to go on from";
        return Outcome::kRefused;
    }
    address_ = *pc;
    uint8_t instruction[2] = {};
    target_.Memory().ReadMemory(address_, sizeof instruction, instruction);
    const unsigned halfword = instruction[0] | unsigned{instruction[1]} << 8;
    // Bytes 2D E9 make the halfword 0xE92D, whose top five bits are 0x1D: kind 3. 0xB510 gives
    // 0x16: kind 2.
    kind_ = halfword >> kWideShift >= kWideFirst ? kWideKind : kNarrowKind;
    inserted_ = false;
    if (!Insert(why)) {
        return why.empty() ? Outcome::kEnded : Outcome::kRefused;
    }
    while (true) {
        if (!run_.Run(resume, stop)) {
            Remove();
            return Outcome::kEnded;
        }
        // Registers are read at a trap alone (the program may have exited).
        const bool trap = StopSignal(stop) == kTrapSignal;
        if (trap && !run_.Settle()) {
            return Outcome::kEnded;
        }
        if (!trap || !AtBreakpoint()) {
            Remove();
            // Failure is asked after Remove, which talks to the target and may itself find the
            // connection lost.
            return target_.Failure().empty() ? Outcome::kStopped : Outcome::kEnded;
        }
        // The running-task field says whose stop it is: no view is read.
        threads_.Stopped(running_.Read());
        if (threads_.Running() == id) {
            Remove();
            return Outcome::kSwitchedIn;
        }
        // Another task got there first: it steps past the breakpoint.
        Remove();
        if (!run_.Run(step, stop)) {
            return Outcome::kEnded;
        }
        // A signal other than the trap, such as 2 for an interrupt, ends the run here with the
        // breakpoint already out.
        if (StopSignal(stop) != kTrapSignal) {
            return Outcome::kStopped;
        }
        if (!Insert(why)) {
            return why.empty() ? Outcome::kEnded : Outcome::kRefused;
        }
    }
}
