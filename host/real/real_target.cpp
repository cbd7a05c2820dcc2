/*
 * Builds a target source from the options: an ELF file with memory images laid over its sections,
 * or a live target reached through a GDB server. Both ways run ParseConfig first, so a wrong
 * combination or an argument that does not parse is reported before a file is opened or a
 * connection made. For an ELF file the images are loaded, then the program, and then the notices
 * are gathered. For a live target LoadLiveTarget prepares everything from the file, and
 * LiveSource::Attach connects afterwards. Failure gives null or false with the reason in `error`.
 */
#include "real/real_target.h"

#include "base/hex_word.h"
#include "real/elf_program.h"
#include "real/live_source.h"
#include "real/memory_images.h"
#include "rsp/host_port.h"
#include "target/kernel_symbols.h"

#include <cstdio>

namespace {

constexpr unsigned kElfStops = 1; // the file's memory does not change
constexpr uint64_t kMiB = uint64_t{1} << 20;

void AddNotice(std::string& notice, const std::string& part) {
    notice += (notice.empty() ? "" : "; ") + part;
}

// One shared byte with one section is enough. Both ranges exclude their end, so an image ending at
// 0x3000 does not meet a section starting there, and the 64-bit sum keeps a section's end from
// wrapping.
bool Covers(const MemoryImage& image, const std::vector<LoadableSection>& sections) {
    for (const LoadableSection& section : sections) {
        if (image.address < uint64_t{section.address} + section.size && section.address < image.End()) {
            return true;
        }
    }
    return false;
}

// A program's memory: its sections with the memory images over them.
class ImageTarget : public ProgramTarget {
public:
    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override {
        // The result is a success flag, 1 or 0, and not a count of bytes; a read that can be
        // served only in part gives 0.
        return destination != nullptr && ReadOverlaid(images, Memory(), address, length, destination) ? 1 : 0;
    }
    std::vector<MemoryImage> images;
};

// A program's ELF file, with memory images over it. Nothing changes between stops.
class ElfSource : public TargetSource {
public:
    TargetServices& Services() override { return target_; }
    bool NextStop(unsigned, std::string&) override { return true; }
    unsigned DefaultStops() const override { return kElfStops; }
    std::string Notice() const override { return notice_; }
    // The pointers handed out here and by Symbols lead into this object and are good only while
    // the source lives.
    const ProgramFacts* Facts() const override { return &info_.facts; }
    const SymbolTable* Symbols() const override { return &target_.Symbols(); }

    ImageTarget target_;
    ElfProgramInfo info_;
    std::string notice_;
};

bool LoadImages(const RealTargetConfig& config, std::vector<MemoryImage>& images, std::string& error) {
    // Sized once, so that the images are mapped in place and images[i] belongs to
    // config.memory[i].
    images.resize(config.memory.size());
    uint64_t total = 0;
    for (size_t i = 0; i < config.memory.size(); ++i) {
        if (!LoadMemoryImage(config.memory[i], images[i], error)) {
            return false;
        }
        // LoadMemoryImage limits one file; this limits the sum. Two images of 600 MiB each pass
        // the first check, but the second one brings the total to 1200 MiB, above 1024, and fails
        // here.
        total += images[i].bytes.Size();
        if (total > kMaxImageBytes) {
            error = "the memory images hold more than the " + std::to_string(kMaxImageBytes / kMiB) +
                    " MiB that images may hold together";
            return false;
        }
    }
    // Overlaps can be judged only now, as an image's end is known once its file is mapped.
    return CheckImagesDisjoint(images, error);
}

// Checks the options and parses the live target's address.
bool ParseConfig(const RealTargetConfig& config, HostPort& address, std::string& error) {
    if (config.elf.empty()) {
        error = config.memory.empty() && config.gdb.empty()
                    ? "no real target given"
                    : "--memory and --gdb need the program's --elf FILE";
        return false;
    }
    if (!config.gdb.empty() && !config.memory.empty()) {
        error = "--memory images cannot be laid over a live target (--gdb)";
        return false;
    }
    // Without --gdb `address` keeps its default value; a caller uses it only on the live path.
    if (!config.gdb.empty() && !ParseHostPort(config.gdb, address, error)) {
        return false;
    }
    // The parsed parts are thrown away and LoadMemoryImage parses again; this pass only brings a
    // bad argument to light before files are opened.
    for (const std::string& argument : config.memory) {
        std::string file;
        uint32_t at = 0;
        if (!ParseImageArgument(argument, file, at, error)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string ProgramNotice(const std::string& path, const ProgramFacts& facts, const SymbolTable& symbols) {
    // Only one reason is returned, and missing DWARF comes first: without the structures' layout,
    // finding the kernel's symbol would not fill the views.
    if (!facts.hasDwarf) {
        return "'" + path +
               "' has no DWARF debug information: the kernel's structures are unknown, so the views "
               "stay empty";
    }
    if (symbols.Find(kernel_symbol::kCnstbl) == nullptr) {
        return "'" + path + "' defines no " + kernel_symbol::kCnstbl +
               ": no Corvane kernel to show, so the views stay empty";
    }
    return {};
}

bool CheckRealTargetConfig(const RealTargetConfig& config, std::string& error) {
    HostPort address;
    return ParseConfig(config, address, error);
}

bool LiveSource::Attach(std::string& error) {
    if (!target_.Open(address_, error)) {
        // The reason is prefixed with the --gdb text as the user gave it.
        error = gdb_ + ": " + error;
        return false;
    }
    return true;
}

std::unique_ptr<LiveSource> LoadLiveTarget(const RealTargetConfig& config, std::string& error) {
    HostPort address;
    if (!ParseConfig(config, address, error)) {
        return nullptr;
    }
    if (config.gdb.empty()) {
        error = "no live target given (--gdb HOST:PORT)";
        return nullptr;
    }
    // The options are passed by position, so their order must follow that of LiveTargetOptions.
    auto source =
        std::make_unique<LiveSource>(LiveTargetOptions{config.replyTimeoutMs, config.haltOnExit,
                                                       config.interrupted, config.connectMs, config.retrying},
                                     config.runMs);
    source->address_ = address;
    source->gdb_ = config.gdb;
    if (!LoadElfProgram(config.elf, source->target_, source->info_, error)) {
        return nullptr;
    }
    // Needs the sections that LoadElfProgram has just put into info_, so it cannot move above the
    // load.
    source->target_.DeclareProgram(source->info_.facts.sections, config.elf);
    source->info_.facts.live = true;
    LiveTarget& target = source->target_;
    // The lambda holds a reference into the heap object that `source` owns. Moving the unique_ptr
    // does not move that object, so the reference survives the return, but the function must not
    // be called once the source is destroyed.
    source->info_.facts.holdsReadOnlyApartFrom = [&target](uint32_t from, uint32_t length) {
        return target.CheckedReadOnly().HoldsApartFrom(from, length);
    };
    source->notice_ = ProgramNotice(config.elf, source->info_.facts, source->target_.Symbols());
    return source;
}

std::unique_ptr<LiveSource> OpenLiveTarget(const RealTargetConfig& config, std::string& error) {
    std::unique_ptr<LiveSource> source = LoadLiveTarget(config, error);
    // When attaching fails, the loaded source is destroyed on return and only `error` remains.
    return source != nullptr && source->Attach(error) ? std::move(source) : nullptr;
}

std::unique_ptr<TargetSource> OpenRealTarget(const RealTargetConfig& config, std::string& error) {
    // The live path checks the options itself, so --gdb together with --memory is still refused.
    if (!config.gdb.empty()) {
        return OpenLiveTarget(config, error);
    }
    HostPort address;
    if (!ParseConfig(config, address, error)) {
        return nullptr;
    }
    auto source = std::make_unique<ElfSource>();
    if (!LoadImages(config, source->target_.images, error) ||
        !LoadElfProgram(config.elf, source->target_, source->info_, error)) {
        return nullptr;
    }
    source->notice_ = ProgramNotice(config.elf, source->info_.facts, source->target_.Symbols());
    for (const MemoryImage& image : source->target_.images) {
        // Only a notice: an image outside the sections stays in place and its bytes can be read.
        if (!Covers(image, source->info_.facts.sections)) {
            AddNotice(source->notice_, "memory image '" + image.file + "' at " + HexWord(image.address) +
                                           " covers no loadable section of '" + config.elf + "'");
        }
    }
    return source;
}
