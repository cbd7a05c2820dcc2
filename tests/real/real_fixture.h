// Helpers of the real-target tests: the built ELF files, a kernel model wired
// to a target source's services through the stand-in host's records, and
// readers of the host's type and member records.
#pragma once

#include "kernel/kernel_model.h"
#include "real/real_target.h"
#include "standin/host_records.h"
#include "target/symbol_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

inline const std::string kFixtureElf = CORVANE_FIXTURE_ELF;
inline const std::string kFixtureNoDwarfElf = CORVANE_FIXTURE_NODWARF_ELF;
inline const std::string kFirmwareElf = CORVANE_FIRMWARE_ELF;
// A kernel of 64 tasks on the demo firmware's kernel and port (empty without the cross compiler).
inline const std::string kManyTasksElf = CORVANE_MANY_TASKS_ELF;
inline const std::string kQemu = CORVANE_QEMU_ARM;
// The configured kernel fixture with 1-byte and with 2-byte IDs (empty
// without the ARM cross compiler).
inline const std::string kConfiguredKernelElfs[] = {CORVANE_CONFIGURED_KERNEL_ID1_ELF,
                                                    CORVANE_CONFIGURED_KERNEL_ID2_ELF};

#define SKIP_WITHOUT_FIRMWARE()                                                                              \
    if (kFirmwareElf.empty()) {                                                                              \
        GTEST_SKIP() << "arm-none-eabi-gcc is not installed: the demo firmware was not built";               \
    }

// Writes `bytes` to a file of the tests' temporary folder; its path.
inline std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Named by this process too: other runs of the tests (another build's, at once) write theirs.
    std::string path = ::testing::TempDir() + std::to_string(getpid()) + "-" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
        if (!bytes.empty()) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
        }
        std::fclose(file);
    }
    return path;
}

inline uint32_t Le32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// Host record fields, read at the offsets the host lays them out at.
inline uint32_t RecordWord(const void* record, uint32_t offset) {
    return Le32(static_cast<const uint8_t*>(record) + offset);
}
inline const void* RecordPointer(const void* record, uint32_t offset) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(RecordWord(record, offset)));
}
inline uint8_t TypeKind(const void* type) {
    return static_cast<const uint8_t*>(type)[symrec::kTypeKind];
}

struct MemberEntry {
    std::string name;
    uint16_t offset;
};
inline std::vector<MemberEntry> Members(const void* type) {
    std::vector<MemberEntry> members;
    for (const void* member = RecordPointer(type, symrec::kTypeMembers); member != nullptr;
         member = RecordPointer(member, symrec::kMemberNext)) {
        const uint8_t* bytes = static_cast<const uint8_t*>(member);
        uint16_t offset =
            static_cast<uint16_t>(bytes[symrec::kMemberOffset] | bytes[symrec::kMemberOffset + 1] << 8);
        members.push_back({static_cast<const char*>(RecordPointer(member, symrec::kMemberName)), offset});
    }
    return members;
}

// A target source with the plug-in's kernel model attached to its services.
struct RealWorld {
    explicit RealWorld(const RealTargetConfig& config) { Use(OpenRealTarget(config, error)); }
    explicit RealWorld(std::unique_ptr<TargetSource> opened) { Use(std::move(opened)); }
    void Use(std::unique_ptr<TargetSource> opened) {
        source = std::move(opened);
        if (source != nullptr) {
            records.SetTarget(&source->Services());
            model.Host().Attach(records.ServiceRecord());
        }
    }
    bool Discover() {
        model.DiscoverKernel();
        return model.discovered;
    }
    TargetServices& Services() { return source->Services(); }
    uint32_t Address(const char* symbol) {
        const void* record = Services().FindSymbol(symbol);
        return record == nullptr ? 0 : RecordWord(record, symrec::kSymbolAddress);
    }
    uint32_t Read32(uint32_t address) {
        uint8_t bytes[4] = {};
        Services().ReadMemory(address, sizeof bytes, bytes);
        return Le32(bytes);
    }
    uint32_t Read16(uint32_t address) {
        uint8_t bytes[2] = {};
        Services().ReadMemory(address, sizeof bytes, bytes);
        return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8;
    }
    uint8_t Read8(uint32_t address) {
        uint8_t byte = 0;
        Services().ReadMemory(address, 1, &byte);
        return byte;
    }
    // The kinds met from the symbol's type record along the `base` links.
    std::vector<int> KindChain(const char* symbol) {
        constexpr size_t kMostRecords = 8;
        std::vector<int> kinds;
        const void* record = Services().FindSymbol(symbol);
        if (record == nullptr) {
            return kinds;
        }
        for (const void* type = RecordPointer(record, symrec::kSymbolType);
             type != nullptr && kinds.size() < kMostRecords; type = RecordPointer(type, symrec::kTypeBase)) {
            kinds.push_back(TypeKind(type));
        }
        return kinds;
    }
    // Evaluates an expression the way the plug-in does (command 2080).
    bool Evaluate(const std::string& text, uint32_t& value) {
        uint8_t request[24] = {};
        uint32_t textAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text.c_str()));
        std::memcpy(request, &textAddress, sizeof textAddress);
        Services().Command(kEvaluateCommand, request);
        value = Le32(request + kRequestValue);
        return Le32(request + kRequestFailed) == 0;
    }
    static constexpr uint32_t kEvaluateCommand = 2080;
    static constexpr uint32_t kRequestValue = 4;
    static constexpr uint32_t kRequestFailed = 20;

    std::string error;
    std::unique_ptr<TargetSource> source;
    HostRecords records;
    KernelModel model;
};
