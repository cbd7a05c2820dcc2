// Fuzzes the host's own readers of outside input: a program's ELF file (its
// headers, sections, symbols and DWARF), a memory image given as
// FILE@ADDRESS and read through its mapping over a program's sections, and
// corvane-host's command line. The first byte chooses the reader; the rest is
// its input. The seeds in fuzz/corpus/host_input_fuzzer are the built test
// fixture, firmware and a type-unit build of it (each after a 0 byte), an
// image and two command lines.
#include "elf_program.h"
#include "memory_images.h"
#include "options.h"
#include "real_target.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

enum Reader : uint8_t { kElf, kImage, kCommandLine, kReaders };

constexpr uint32_t kSectionBase = 0x1000;
constexpr uint32_t kSectionSize = 0x100;
constexpr uint32_t kMaxRead = 512;
constexpr size_t kMaxArguments = 64;

// An anonymous in-memory file holding `bytes`, closed at the end.
struct MemoryFile {
    explicit MemoryFile(const uint8_t* bytes, size_t size) {
        fd = memfd_create("fuzz-input", MFD_CLOEXEC);
        if (fd >= 0 && size > 0 && write(fd, bytes, size) != static_cast<ssize_t>(size)) {
            close(fd);
            fd = -1;
        }
    }
    ~MemoryFile() {
        if (fd >= 0) {
            close(fd);
        }
    }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd); }
    int fd = -1;
};

// Loads the bytes as a program and asks the loaded target what discovery would.
void ReadElf(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    if (file.fd < 0) {
        return;
    }
    ProgramTarget target;
    ElfProgramInfo info;
    std::string error;
    if (!LoadElfDescriptor(file.fd, "fuzz.elf", target, info, error)) {
        return;
    }
    uint32_t value = 0;
    for (const char* text : {"sizeof (_kernel_cnstbl.id_max)", "sizeof (_kernel_tcb)", "`_kernel_ver"}) {
        target.Evaluate(text, value);
    }
    uint8_t bytes[kMaxRead] = {};
    for (const LoadableSection& section : info.facts.sections) {
        target.ReadMemory(section.address, std::min(section.size, kMaxRead), bytes);
    }
}

// "ADDRESS\0CONTENTS...": the image FILE@ADDRESS of those contents, laid over
// two sections and read where it starts and ends.
void ReadImage(const uint8_t* data, size_t size) {
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    size_t textSize = end == nullptr ? size : static_cast<size_t>(end - data);
    std::string address(reinterpret_cast<const char*>(data), textSize);
    size_t rest = end == nullptr ? 0 : size - textSize - 1;
    MemoryFile file(end == nullptr ? data : end + 1, rest);
    if (file.fd < 0) {
        return;
    }
    std::vector<MemoryImage> images(1);
    std::string error;
    if (!LoadMemoryImage(file.Path() + "@" + address, images[0], error)) {
        return;
    }
    TargetMemory sections;
    sections.Map(kSectionBase, kSectionSize);
    sections.Map(kSectionBase + 2 * kSectionSize, kSectionSize);
    uint8_t bytes[kMaxRead] = {};
    uint32_t start = images[0].address;
    uint32_t last = static_cast<uint32_t>(images[0].End() - 1);
    for (uint32_t at : {start, start - kMaxRead / 2, last, last - kMaxRead / 2, kSectionBase}) {
        ReadOverlaid(images, sections, at, kMaxRead, bytes);
    }
}

// NUL-separated arguments of corvane-host.
void ReadCommandLine(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments = {"corvane-host"};
    std::string current;
    for (size_t i = 0; i < size && arguments.size() < kMaxArguments; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    arguments.push_back(current);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    CliOptions options;
    std::string error;
    if (ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options, error) == ParseResult::kOk &&
        options.RealTarget()) {
        RealTargetConfig config{options.elf,   options.memory,         options.gdb,
                                options.runMs, options.replyTimeoutMs, options.haltOnExit};
        CheckRealTargetConfig(config, error);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    switch (data[0] % kReaders) {
    case kElf:
        ReadElf(data + 1, size - 1);
        break;
    case kImage:
        ReadImage(data + 1, size - 1);
        break;
    default:
        ReadCommandLine(data + 1, size - 1);
        break;
    }
    return 0;
}
