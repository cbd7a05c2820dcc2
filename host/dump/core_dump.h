// A crash dump of one target stop: the memory that matters, the processor's
// registers as the target's debug server gave them with its target
// description, and which program the target ran; saved as an ELF core file
// (elf_core.h) that readelf, objcopy and gdb read too. The reader is bounded
// in everything it reads and keeps the memory where it lies, in the file's
// mapping.
#pragma once

#include "context/core_registers.h"
#include "real/memory_images.h"
#include "target/target_source.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core_dump {
// The most memory a dump holds: far beyond the RAM of the targets this host is
// for, and what a 32-bit process can gather before it writes.
constexpr uint64_t kMaxMemoryBytes = uint64_t{256} << 20;
constexpr uint64_t kMaxFileBytes = kMaxImageBytes;
constexpr uint32_t kMaxRegisters = 1024;
constexpr uint32_t kMaxRegisterBytes = 512;
constexpr uint32_t kMaxNameBytes = 256;
constexpr uint32_t kMaxDocuments = 16;
constexpr uint32_t kMaxDocumentBytes = 65536;
constexpr uint32_t kMaxNoteBytes = 16u << 20;
} // namespace core_dump

// A register of the target's description: its value as the target sent it
// (little-endian bytes), or none when the target said it has none.
struct DumpRegister {
    std::string name;
    uint32_t number = 0; // in the target's 'p' packets
    uint32_t bytes = 0;
    std::optional<std::vector<uint8_t>> value;
};

struct DumpSegment {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    bool writable = true;
};

// A thread for the tools that read cores: its id and core registers.
struct DumpThread {
    uint32_t id = 0;
    CoreRegisters registers;
};

// The program a dump is of: a digest of its code and constants (ProgramDigest)
// and its file's name.
struct ProgramMark {
    uint64_t digest = 0;
    std::string file;
};

struct CoreDump {
    std::vector<DumpSegment> segments;   // by address, disjoint
    unsigned signal = 0;                 // of the stop (0: unknown)
    std::vector<DumpRegister> registers; // the processor's, in the order of the 'g' packet
    std::vector<DescriptionDocument> description;
    ProgramMark program;
    std::vector<DumpThread> threads; // the one that ran first
};

// The bytes of the file.
std::vector<uint8_t> EncodeCoreDump(const CoreDump& dump);

enum class WriteMode {
    kReplace,   // an existing file is replaced, at once (written beside it, then renamed)
    kCreateNew, // an existing file is left alone and the dump refused
};
// Writes the file; false with a one-line reason (the file is not left half written).
bool WriteCoreDump(const std::string& path, const CoreDump& dump, WriteMode mode, std::string& error);

// A dump as read from its file: the memory in place in `data`.
struct CoreDumpView {
    std::vector<MemorySpan> segments; // by address, disjoint
    unsigned signal = 0;
    std::vector<DumpRegister> registers;
    std::vector<DescriptionDocument> description;
    ProgramMark program;
};

// Reads the `size` bytes of a dump file; false with a one-line reason that
// reads after the dump's name ("is truncated: ...").
bool DecodeCoreDump(const uint8_t* data, size_t size, CoreDumpView& view, std::string& error);
