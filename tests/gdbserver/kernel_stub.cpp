#include "kernel_stub.h"

#include "cortex_m_description.h"
#include "elf_program.h"
#include "real/real_fixture.h"
#include "scripted_client.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kWaitingState = 0x04; // waiting, as the Tasks view reads the state byte
constexpr unsigned kCoreRegisters = 17;
constexpr unsigned kStackPointerRegister = 13;
constexpr char kFeatureRead[] = "qXfer:features:read:";

} // namespace

KernelStub::KernelStub(const Options& options) : options_(options) {
    if (kFirmwareElf.empty()) {
        failure_ = "arm-none-eabi-gcc is not installed: the firmware was not built";
    } else {
        RealWorld world({kFirmwareElf, {}, "", 0});
        ElfProgramInfo info;
        if (world.source == nullptr || !LoadElfProgram(kFirmwareElf, target_, info, failure_)) {
            failure_ = world.error + failure_;
        } else if (!world.Discover()) {
            failure_ = "the firmware's kernel is not found in its ELF file";
        } else {
            layout_ = world.model.layout;
            target_.Memory().Map(kSpareBase, kSpareSize);
        }
    }
    stub_ = std::make_unique<FakeGdbStub>([this](const std::string& request) { return Answer(request); });
}

bool KernelStub::Ready(std::string& why) const {
    why = failure_;
    return failure_.empty();
}

void KernelStub::Write(uint32_t address, uint32_t value, unsigned width) {
    std::lock_guard<std::mutex> lock(mutex_);
    target_.Memory().WriteLe(address, value, width);
}

uint32_t KernelStub::Read(uint32_t address, unsigned width) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<uint32_t>(target_.Memory().ReadLe(address, width));
}

uint32_t KernelStub::TaskBlock(uint32_t id) {
    return Read(layout_.ctrtblAddr + 4 * id, 4);
}

void KernelStub::SetRunning(uint32_t id) {
    Write(layout_.systblAddr + layout_.systblOffsets[kSysRun], id, layout_.idSize == 1 ? 1 : 2);
    Write(TaskBlock(id) + layout_.tcbOffsets[kTcbCtx], 0, 4);
}

void KernelStub::SaveContext(uint32_t id, uint32_t ctx, const std::vector<uint32_t>& words) {
    uint32_t block = TaskBlock(id);
    Write(block + layout_.tcbOffsets[kTcbMsts], kWaitingState, 1);
    Write(block + layout_.tcbOffsets[kTcbCtx], ctx, 4);
    for (size_t i = 0; i < words.size(); ++i) {
        Write(ctx + 4 * static_cast<uint32_t>(i), words[i], 4);
    }
}

void KernelStub::Replace(const std::string& request, std::vector<StubAction> actions) {
    std::lock_guard<std::mutex> lock(mutex_);
    replaced_[request] = std::move(actions);
}

std::string KernelStub::CpuRegisters() {
    std::string registers;
    for (unsigned r = 0; r < kCoreRegisters; ++r) {
        registers += FakeGdbStub::RegisterHex(r == kStackPointerRegister ? kStackPointer : 0xC0000000 + r);
    }
    return registers;
}

std::vector<StubAction> KernelStub::ReadMemory(const std::string& request) {
    unsigned address = 0;
    unsigned length = 0;
    if (std::sscanf(request.c_str(), "m%x,%x", &address, &length) != 2) {
        return {StubAction::Reply("E01")};
    }
    std::vector<uint8_t> bytes(length);
    if (!options_.blankMemory && !target_.Memory().Read(address, length, bytes.data())) {
        return {StubAction::Reply("E14")};
    }
    std::string hex;
    for (uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return {StubAction::Reply(hex)};
}

std::vector<StubAction> KernelStub::WriteMemory(const std::string& request) {
    unsigned address = 0;
    unsigned length = 0;
    size_t colon = request.find(':');
    if (std::sscanf(request.c_str(), "M%x,%x", &address, &length) != 2 || colon == std::string::npos ||
        request.size() - colon - 1 != 2 * size_t{length}) {
        return {StubAction::Reply("E01")};
    }
    for (unsigned i = 0; i < length; ++i) {
        uint8_t byte =
            static_cast<uint8_t>(std::strtoul(request.substr(colon + 1 + 2 * i, 2).c_str(), nullptr, 16));
        target_.Memory().WriteU8(address + i, byte);
    }
    return {StubAction::Reply("OK")};
}

std::vector<StubAction> KernelStub::Describe(const std::string& request) {
    if (!options_.describesRegisters) {
        return {StubAction::Reply("")};
    }
    return {StubAction::Reply(CortexMDescriptionPiece(request.substr(sizeof kFeatureRead - 1)))};
}

std::vector<StubAction> KernelStub::Answer(const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto replaced = replaced_.find(request);
    if (replaced != replaced_.end()) {
        return replaced->second;
    }
    if (request == FakeGdbStub::kConnected) {
        return {};
    }
    if (request.rfind("qSupported", 0) == 0) {
        std::string features =
            "PacketSize=" + options_.packetSize + ";vContSupported+;multiprocess+;QNonStop+";
        features += options_.describesRegisters ? ";qXfer:features:read+" : "";
        features += options_.offersNoAck ? ";QStartNoAckMode+" : "";
        return {StubAction::Reply(features)};
    }
    if (request.rfind(kFeatureRead, 0) == 0) {
        return Describe(request);
    }
    if (request == "pd") {
        return {StubAction::Reply(FakeGdbStub::RegisterHex(kStackPointer))};
    }
    if (request == "g") {
        return {StubAction::Reply(CpuRegisters())};
    }
    if (request[0] == 'm') {
        return ReadMemory(request);
    }
    if (request[0] == 'M') {
        return WriteMemory(request);
    }
    if (request == "vCont;c" || request == "c") {
        return {StubAction::Silence()};
    }
    if (request == "vCont;s" || request == "s") {
        return {StubAction::Reply("T05thread:01;")};
    }
    if (request == "\x03") {
        return {StubAction::Reply("T02thread:01;")};
    }
    if (request == "QStartNoAckMode" && options_.offersNoAck) {
        return {StubAction::Reply("OK")};
    }
    if (request.rfind("qRcmd,", 0) == 0) {
        return {StubAction::Reply("O" + ToHex("the target's own monitor\n")), StubAction::Reply("OK")};
    }
    if (request == "?") {
        return {StubAction::Reply("S05")};
    }
    if (request == "vCont?") {
        return {StubAction::Reply("vCont;c;C;s;S")};
    }
    if (request == "D") {
        return {StubAction::Reply("OK")};
    }
    return {StubAction::Reply("")};
}
