/*
 * Serves a loaded ELF's memory over the GDB protocol through one dispatcher, Answer, which the
 * fake stub calls for every request. Answer first updates the run count or the advancing word,
 * then handles the memory packets itself and passes the rest on. The callback holds `this`, so the
 * object must stay in place once Start has run.
 */
#include "program_stub.h"

#include "elf_program.h"

#include <cstdio>

namespace {
constexpr char kRefused[] = "E01";
constexpr char kWritten[] = "OK";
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
    int data = 0;
    // %n stores where the hex digits begin and is not counted in sscanf's result. For
    // "M20000000,2:abcd" it gives 12, and 12 + 2 * 2 matches the size of 16.
    if (request[0] == 'M' && std::sscanf(request.c_str(), "M%x,%x:%n", &address, &length, &data) == 2 &&
        request.size() == static_cast<size_t>(data) + 2 * size_t{length}) {
        for (unsigned i = 0; i < length; ++i) {
            program_.Memory().WriteU8(
                address + i, static_cast<uint8_t>(std::stoul(request.substr(data + 2 * i, 2), nullptr, 16)));
        }
        return {StubAction::Reply(kWritten)};
    }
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
        // Subtracting after the lower bound check avoids an overflow of zeroFrom_ + zeroLength_.
        // Just the reply is zeroed; the program's memory keeps its bytes.
        bool zero = runs_ < zeroRuns_ && at >= zeroFrom_ && at - zeroFrom_ < zeroLength_;
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", zero ? 0 : bytes[i]);
        hex += byte;
    }
    return {StubAction::Reply(hex)};
}
