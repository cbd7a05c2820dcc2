#include "program_stub.h"

#include "elf_program.h"

#include <cstdio>

namespace {
constexpr char kRefused[] = "E01";
} // namespace

bool ProgramStub::Load(const std::string& elf, std::string& error) {
    ElfProgramInfo info;
    return LoadElfProgram(elf, program_, info, error);
}

void ProgramStub::Start() {
    stub_ = std::make_unique<FakeGdbStub>([this](const std::string& request) { return Answer(request); });
}

std::vector<StubAction> ProgramStub::Answer(const std::string& request) {
    if (request == "vCont;c" || request == "c") {
        ++runs_;
    }
    if (request == "\x03" && advanceStep_ != 0) {
        program_.Memory().WriteU32(advanceAddress_,
                                   program_.Memory().ReadU32(advanceAddress_) + advanceStep_);
    }
    unsigned address = 0;
    unsigned length = 0;
    if (request[0] != 'm' || std::sscanf(request.c_str(), "m%x,%x", &address, &length) != 2) {
        return FakeGdbStub::Healthy(request);
    }
    std::vector<uint8_t> bytes(length);
    if (!program_.Memory().Read(address, length, bytes.data())) {
        return {StubAction::Reply(kRefused)};
    }
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        uint32_t at = address + i;
        bool zero = runs_ < zeroRuns_ && at >= zeroFrom_ && at - zeroFrom_ < zeroLength_;
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", zero ? 0 : bytes[i]);
        hex += byte;
    }
    return {StubAction::Reply(hex)};
}
