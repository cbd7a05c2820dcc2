#include "register_context.h"

#include "rsp_text.h"
#include "server_replies.h"

namespace {
constexpr size_t kMaxRegisterDigits = 4; // register numbers up to 0xFFFF
} // namespace

Handled ProcessorRegisters::Write(const std::string& packet) {
    std::string error;
    if (link_.ForwardChange(packet) && !target_.UpdateStackPointer(error)) {
        session_.TargetFailed(error);
    }
    return Handled::kConsumed;
}

const CoreRegisters* SavedRegisters::Registers() {
    if (!read_) {
        read_ = true;
        uint8_t saved[saved_context::kSize] = {};
        if (context_ && memory_.ReadMemory(*context_, saved_context::kSize, saved) != 0) {
            registers_ = RebuildFromContext(*context_, saved);
        }
    }
    return registers_ ? &*registers_ : nullptr;
}

Handled SavedRegisters::ReadAll(const std::string&) {
    const CoreRegisters* registers = Registers();
    debugger_.Reply(layout_.Get().AllRegisters(registers));
    return Handled::kConsumed;
}

Handled SavedRegisters::ReadOne(const std::string& packet) {
    std::string digits = packet.substr(1);
    if (digits.empty() || digits.size() > kMaxRegisterDigits || !IsHex(digits)) {
        debugger_.Reply(server_reply::kError);
        return Handled::kConsumed;
    }
    const CoreRegisters* registers = Registers();
    std::optional<std::string> value =
        layout_.Get().OneRegister(static_cast<unsigned>(std::stoul(digits, nullptr, 16)), registers);
    debugger_.Reply(value.value_or(server_reply::kError));
    return Handled::kConsumed;
}

Handled SavedRegisters::Write(const std::string&) {
    debugger_.Reply(server_reply::kError);
    return Handled::kConsumed;
}
