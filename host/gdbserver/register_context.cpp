#include "register_context.h"

#include "rsp_text.h"
#include "server_replies.h"

namespace {
constexpr size_t kMaxRegisterDigits = 4; // register numbers up to 0xFFFF
} // namespace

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

Handled ProcessorRegisters::Write(const std::string& packet) {
    std::string error;
    if (link_.ForwardChange(packet) && !target_.UpdateStackPointer(error)) {
        session_.TargetFailed(error);
    }
    return Handled::kConsumed;
}

const RebuiltRegisters* SavedRegisters::Registers() {
    if (!read_) {
        read_ = true;
        if (context_) {
            registers_ = RebuildRegisters(layout_.Tasks(), *context_,
                                          [this](uint32_t address, uint32_t length, uint8_t* into) {
                                              return memory_.ReadMemory(address, length, into) != 0;
                                          });
        }
    }
    return registers_ ? &*registers_ : nullptr;
}

Handled SavedRegisters::ReadAll(const std::string&) {
    const RebuiltRegisters* registers = Registers();
    debugger_.Reply(layout_.Get().AllRegisters(registers));
    return Handled::kConsumed;
}

Handled SavedRegisters::ReadOne(const std::string& packet) {
    std::string digits = packet.substr(1);
    if (digits.empty() || digits.size() > kMaxRegisterDigits || !IsHex(digits)) {
        debugger_.Reply(server_reply::kError);
        return Handled::kConsumed;
    }
    const RebuiltRegisters* registers = Registers();
    std::optional<std::string> value =
        layout_.Get().OneRegister(static_cast<unsigned>(std::stoul(digits, nullptr, 16)), registers);
    debugger_.Reply(value.value_or(server_reply::kError));
    return Handled::kConsumed;
}

Handled SavedRegisters::Write(const std::string&) {
    debugger_.Reply(server_reply::kError);
    return Handled::kConsumed;
}
