/*
 * Serves a saved dump as a target. OpenCoreTarget maps the file, decodes it, loads the ELF program
 * and joins both in a CoreTarget, whose reads combine the saved segments with the program's fixed
 * sections. The mapping must come before the decoding and outlive it, since the decoded segments
 * point into it; the source therefore owns both.
 */
#include "dump/core_target.h"

#include "dump/program_mark.h"
#include "dump/register_file.h"
#include "input/input_file.h"
#include "real/mapped_input_guard.h"

#include <cerrno>
#include <cstring>

namespace {
constexpr char kStackPointer[] = "SP";
}

uint32_t CoreTarget::ReadMemory(uint32_t address, uint32_t length, void* destination) {
    return destination != nullptr && ReadOverlaid(saved, fixed, address, length, destination) ? 1 : 0;
}

// Rebuilds the 'g' packet from the decoded registers. No device is asked, so it cannot report a
// failure and leaves the error text alone.
bool CoreSource::ReadStopRegisters(StopRegisters& registers, std::string&) {
    registers.packet = PacketOf(dump_.registers);
    registers.description = dump_.description;
    registers.signal = dump_.signal;
    return true;
}

std::unique_ptr<CoreSource> OpenCoreTarget(const std::string& elf, const std::string& path,
                                           std::string& error) {
    const std::string name = "dump '" + path + "'";
    auto source = std::make_unique<CoreSource>();
    InputFile file;
    if (!file.Open(path, name, error)) {
        return nullptr;
    }
    if (file.Size() > core_dump::kMaxFileBytes) {
        error = name + " holds " + std::to_string(file.Size() >> 20) + " MiB, more than a dump may";
        return nullptr;
    }
    if (!source->file_.Map(file.Descriptor(), static_cast<size_t>(file.Size()))) {
        error = "cannot map " + name + ": " + std::strerror(errno);
        return nullptr;
    }
    GuardMappedInput(source->file_.Data(), source->file_.Size(), name);
    if (!DecodeCoreDump(source->file_.Data(), source->file_.Size(), source->dump_, error)) {
        error = name + " " + error;
        return nullptr;
    }
    // The stack pointer is needed at the end, so a dump without one, or without a pc, is refused
    // before the program is loaded.
    CoreRegisters core;
    if (!CoreOf(source->dump_.registers, core)) {
        error = name + " has no stack pointer and pc among its " +
                std::to_string(source->dump_.registers.size()) + " registers";
        return nullptr;
    }
    CoreTarget& target = source->target_;
    ProgramFacts& facts = source->info_.facts;
    if (!LoadElfProgram(elf, target, source->info_, error)) {
        return nullptr;
    }
    // Only the digest decides. The saved file name just serves the message, so a renamed copy of
    // the same program is accepted.
    if (MarkOf(facts).digest != source->dump_.program.digest) {
        error = name + " is of another program than '" + elf + "': it was saved of '" +
                source->dump_.program.file + "', whose code or constants differ";
        return nullptr;
    }
    // A dump is not planned around the sections that are not writable, so their bytes come from
    // the loaded program.
    for (const LoadableSection& section : facts.sections) {
        if (!section.writable) {
            std::vector<uint8_t> bytes(section.size);
            target.Memory().Read(section.address, section.size, bytes.data());
            target.fixed.Map(section.address, section.size);
            target.fixed.Write(section.address, bytes.data(), section.size);
        }
    }
    // Copies the spans, not the bytes they point to in the mapping.
    target.saved = source->dump_.segments;
    target.SetRegister(kStackPointer, core.value[CoreRegisters::kSp]);
    return source;
}
