#include "real_target.h"

#include "elf_program.h"
#include "host_port.h"
#include "live_target.h"
#include "memory_images.h"

#include <stdexcept>

namespace {

constexpr unsigned kElfStops = 1;  // the file's memory does not change
constexpr unsigned kLiveStops = 2; // two stops show the target moving
constexpr char kKernelSymbol[] = "_kernel_cnstbl";

std::string ProgramNotice(const std::string& path, const ElfProgramInfo& info, const SymbolTable& symbols) {
    if (!info.hasDwarf) {
        return "'" + path +
               "' has no DWARF debug information: the kernel's structures are unknown, so the views "
               "stay empty";
    }
    if (symbols.Find(kKernelSymbol) == nullptr) {
        return "'" + path + "' defines no " + kKernelSymbol +
               ": no Corvane kernel to show, so the views stay empty";
    }
    return {};
}

// A program's ELF file, with memory images over it. Nothing changes between stops.
class ElfSource : public TargetSource {
public:
    TargetServices& Services() override { return target_; }
    bool NextStop(unsigned, std::string&) override { return true; }
    unsigned DefaultStops() const override { return kElfStops; }
    std::string Notice() const override { return notice_; }

    SimulatedTarget target_;
    std::string notice_;
};

// A live target: every stop lets it run and halts it again.
class LiveSource : public TargetSource {
public:
    LiveSource(const LiveTargetOptions& options, unsigned runMs) : target_(options), runMs_(runMs) {}
    TargetServices& Services() override { return target_; }
    bool NextStop(unsigned, std::string& error) override { return target_.Step(runMs_, error); }
    unsigned DefaultStops() const override { return kLiveStops; }
    std::string Notice() const override { return notice_; }
    std::string Failure() const override { return target_.Failure(); }
    unsigned RefusedReads() const override { return target_.RefusedReads(); }
    std::string Leave() override { return target_.Leave(); }

    LiveTarget target_;
    unsigned runMs_;
    std::string notice_;
};

} // namespace

std::unique_ptr<TargetSource> OpenRealTarget(const RealTargetConfig& config, std::string& error) {
    if (config.elf.empty()) {
        error = config.memory.empty() && config.gdb.empty()
                    ? "no real target given"
                    : "--memory and --gdb need the program's --elf FILE";
        return nullptr;
    }
    if (!config.gdb.empty() && !config.memory.empty()) {
        error = "--memory images cannot be laid over a live target (--gdb)";
        return nullptr;
    }
    ElfProgramInfo info;
    if (!config.gdb.empty()) {
        HostPort address;
        if (!ParseHostPort(config.gdb, address, error)) {
            return nullptr;
        }
        auto source = std::make_unique<LiveSource>(
            LiveTargetOptions{config.replyTimeoutMs, config.haltOnExit, config.interrupted}, config.runMs);
        if (!LoadElfProgram(config.elf, source->target_, false, info, error)) {
            return nullptr;
        }
        source->notice_ = ProgramNotice(config.elf, info, source->target_.Symbols());
        if (!source->target_.Open(address, error)) {
            error = config.gdb + ": " + error;
            return nullptr;
        }
        return source;
    }

    std::vector<MemoryImage> images(config.memory.size());
    for (size_t i = 0; i < config.memory.size(); ++i) {
        if (!LoadMemoryImage(config.memory[i], images[i], error)) {
            return nullptr;
        }
    }
    if (!CheckImagesDisjoint(images, error)) {
        return nullptr;
    }
    auto source = std::make_unique<ElfSource>();
    if (!LoadElfProgram(config.elf, source->target_, true, info, error)) {
        return nullptr;
    }
    for (const MemoryImage& image : images) {
        OverlayImage(image, source->target_.Memory());
    }
    source->notice_ = ProgramNotice(config.elf, info, source->target_.Symbols());
    return source;
}
