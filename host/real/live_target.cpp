#include "live_target.h"

#include "target_description.h"

namespace {
constexpr char kStackPointer[] = "SP";
}

LiveTarget::~LiveTarget() {
    Leave();
}

std::string LiveTarget::Leave() {
    bool detach = !left_ && open_ && failure_.empty() && remote_.WasRunning() && !options_.haltOnExit;
    left_ = true;
    std::string error;
    if (detach && !remote_.Detach(error)) {
        return "the target was found running but stays halted: " + error;
    }
    return {};
}

bool LiveTarget::Fail(const std::string& error) {
    if (failure_.empty()) {
        failure_ = error;
    }
    return false;
}

bool LiveTarget::UpdateStackPointer(std::string& error) {
    refusedReads_ = 0;
    uint32_t sp = 0;
    if (!remote_.ReadStackPointer(sp, error)) {
        return Fail(error);
    }
    SetRegister(kStackPointer, sp);
    return true;
}

bool LiveTarget::Open(const HostPort& address, std::string& error) {
    if (!remote_.Open(address, error)) {
        return Fail(error);
    }
    open_ = true;
    return UpdateStackPointer(error);
}

bool LiveTarget::Open(std::unique_ptr<RspStream> stream, std::string& error) {
    if (!remote_.Attach(std::move(stream), error)) {
        return Fail(error);
    }
    open_ = true;
    return UpdateStackPointer(error);
}

bool LiveTarget::Step(unsigned ms, std::string& error) {
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    if (!remote_.RunFor(ms, options_.interrupted, error)) {
        return Fail(error);
    }
    return UpdateStackPointer(error);
}

bool LiveTarget::ReadStopRegisters(StopRegisters& registers, std::string& error) {
    registers = StopRegisters{};
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    // The halt reason says what stopped the target, whoever made it stop.
    if (!remote_.ReadHaltReason(error) || !remote_.ReadRegisterPacket(registers.packet, error)) {
        return Fail(error);
    }
    registers.signal = remote_.LastSignal();
    bool failed = false;
    ReadDescription([&](const std::string& name, std::string& text) {
        if (failed) {
            return false;
        }
        switch (remote_.ReadDescriptionDocument(name, text, error)) {
        case GdbRemote::ReadResult::kOk:
            registers.description.push_back({name, text});
            return true;
        case GdbRemote::ReadResult::kRefused:
            return false;
        case GdbRemote::ReadResult::kFailed:
            failed = true;
            return false;
        }
        return false;
    });
    return !failed || Fail(error);
}

uint32_t LiveTarget::ReadMemory(uint32_t address, uint32_t length, void* destination) {
    // Before the attach (a session may be set up first) there is nothing to read.
    if (destination == nullptr || !open_ || !failure_.empty()) {
        return 0;
    }
    std::string error;
    switch (remote_.ReadMemory(address, length, static_cast<uint8_t*>(destination), error)) {
    case GdbRemote::ReadResult::kOk:
        return 1;
    case GdbRemote::ReadResult::kRefused:
        ++refusedReads_;
        return 0;
    case GdbRemote::ReadResult::kFailed:
        Fail(error);
        return 0;
    }
    return 0;
}
