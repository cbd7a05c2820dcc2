/*
 * Two sources answer the register packets. ProcessorRegisters uses the registers the live target
 * read at this stop and otherwise declines, so that the target answers; its own Read asks over the
 * link instead. SavedRegisters answers every packet itself, from registers rebuilt once through
 * memory reads. Both find a register's place through the target's layout.
 */
#include "gdbserver/register_context.h"

#include "context/fresh_task.h"
#include "gdbserver/server_replies.h"
#include "rsp/rsp_text.h"

namespace {

constexpr size_t kMaxRegisterDigits = 4; // register numbers up to 0xFFFF
constexpr unsigned kBitsPerHexDigit = 4;
constexpr unsigned kBitsPerByte = 8;

// A 32-bit register's little-endian hex digits, as 'p' and 'g' replies have them.
bool RegisterValue(const std::string& digits, uint32_t& value) {
    // An error such as "E01" has the wrong length and an unavailable register's "xxxxxxxx" is not
    // hex, so neither is taken for a value.
    if (digits.size() != 2 * sizeof value || !IsHex(digits)) {
        return false;
    }
    value = 0;
    for (unsigned byte = 0; byte < sizeof value; ++byte) {
        // Bytes come lowest first, but each byte's high digit comes first: "78563412" gives
        // 0x12345678.
        value |= static_cast<uint32_t>(HexDigit(digits[2 * byte]) << kBitsPerHexDigit |
                                       HexDigit(digits[2 * byte + 1]))
                 << (kBitsPerByte * byte);
    }
    return true;
}

} // namespace

bool ProcessorRegisters::Read(unsigned core, uint32_t& value) {
    const RegisterLayout& layout = layout_.Get();
    const RegisterSlot* slot = layout.SlotOf(core);
    if (slot == nullptr) {
        return false;
    }
    // This stop's registers where the live target read them, else the target's.
    const std::string* registers = target_.RegistersAtStop();
    std::string reply;
    if (registers == nullptr) {
        if (singleReads_) {
            if (!link_.Ask("p" + HexNumber(slot->number), reply)) {
                return false;
            }
            // An empty reply: the target has no 'p' (QEMU), so ask it no more.
            singleReads_ = !reply.empty();
            if (singleReads_) {
                return RegisterValue(reply, value);
            }
        }
        if (!link_.Ask("g", reply)) {
            return false;
        }
        // Points at the local reply, so it is valid only until this call returns.
        registers = &reply;
    }
    std::optional<std::string> digits = layout.OneOf(slot->number, *registers);
    return digits && RegisterValue(*digits, value);
}

Handled ProcessorRegisters::ReadAll(const std::string&) {
    const std::string* registers = target_.RegistersAtStop();
    if (registers == nullptr) {
        return Handled::kNotConsumed;
    }
    debugger_.Reply(*registers);
    return Handled::kConsumed;
}

Handled ProcessorRegisters::ReadOne(const std::string& packet) {
    const std::string* registers = target_.RegistersAtStop();
    std::string digits = packet.substr(1);
    // These tests come before std::stoul, which throws on text without digits. Whatever fails them
    // is left for the target to answer.
    if (registers == nullptr || digits.empty() || digits.size() > kMaxRegisterDigits || !IsHex(digits)) {
        return Handled::kNotConsumed;
    }
    std::optional<std::string> value =
        layout_.Get().OneOf(static_cast<unsigned>(std::stoul(digits, nullptr, 16)), *registers);
    if (!value) {
        return Handled::kNotConsumed;
    }
    debugger_.Reply(*value);
    return Handled::kConsumed;
}

// The stack pointer is updated only once ForwardChange has returned true, and a failure there goes
// to the session. The packet counts as consumed either way, so the router does not forward it a
// second time.
Handled ProcessorRegisters::Write(const std::string& packet) {
    std::string error;
    if (link_.ForwardChange(packet) && !target_.UpdateStackPointer(error)) {
        session_.TargetFailed(error);
    }
    return Handled::kConsumed;
}

const RebuiltRegisters* SavedRegisters::Known() {
    if (!read_) {
        // Set before the attempt, so a failed rebuild is not repeated: later calls return null
        // without reading the target again.
        read_ = true;
        if (context_) {
            registers_ = RebuildRegisters(layout_.Tasks(), *context_,
                                          [this](uint32_t address, uint32_t length, uint8_t* into) {
                                              return memory_.ReadMemory(address, length, into) != 0;
                                          });
        } else if (entry_ && stackBytes_ != 0 &&
                   uint64_t{stackBase_} + stackBytes_ <= uint64_t{UINT32_MAX} + 1) {
            // A fresh start needs an entry and a stack that is not empty and ends by 2^32. The
            // 64-bit sum lets 0x400 bytes at 0xFFFFFC00 end exactly there; one byte more is turned
            // down.
            registers_ =
                FreshTaskRegisters(kCortexMFreshTask, *entry_, stackBase_, stackBytes_, freshCaller_);
        }
    }
    return registers_ ? &*registers_ : nullptr;
}

Handled SavedRegisters::ReadAll(const std::string&) {
    const RebuiltRegisters* registers = Known();
    debugger_.Reply(layout_.Get().AllRegisters(registers));
    return Handled::kConsumed;
}

Handled SavedRegisters::ReadOne(const std::string& packet) {
    std::string digits = packet.substr(1);
    if (digits.empty() || digits.size() > kMaxRegisterDigits || !IsHex(digits)) {
        // Answered here rather than declined, because the target would answer for the thread the
        // processor runs, not for this task.
        debugger_.Reply(server_reply::kError);
        return Handled::kConsumed;
    }
    // May be null; the layout then has no values to give for this task.
    const RebuiltRegisters* registers = Known();
    std::optional<std::string> value =
        layout_.Get().OneRegister(static_cast<unsigned>(std::stoul(digits, nullptr, 16)), registers);
    debugger_.Reply(value.value_or(server_reply::kError));
    return Handled::kConsumed;
}

// Consuming the packet matters: if it were forwarded, the write would change the processor's
// registers instead of this task's.
Handled SavedRegisters::Write(const std::string&) {
    debugger_.Reply(server_reply::kError);
    return Handled::kConsumed;
}
