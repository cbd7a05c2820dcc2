/*
 * Plays a GDB stub whose memory is a firmware's, loaded from its ELF file, and lets a test change
 * that memory or script the answers. The constructor loads the file, discovers the kernel's
 * layout, maps the spare region and starts the stub last, since the stub's thread calls back into
 * Answer. The mutex guards the memory and the replaced answers, which the test's thread and the
 * stub's share; the layout is not changed after the constructor. The stub is made even when
 * loading failed, so a test has to ask Ready first.
 */
#include "kernel_stub.h"

#include "elf_program.h"
#include "real/real_fixture.h"

namespace {
constexpr uint32_t kWaitingState = 0x04; // waiting, as the Tasks view reads the state byte
} // namespace

KernelStub::KernelStub(const Options& options) : answers_(target_.Memory(), options) {
    if (kFirmwareElf.empty()) {
        failure_ = "arm-none-eabi-gcc is not installed: the firmware was not built";
    } else {
        RealWorld world({kFirmwareElf, {}, "", 0});
        ElfProgramInfo info;
        if (world.source == nullptr || !LoadElfProgram(kFirmwareElf, target_, info, failure_)) {
            // With no source the loader is not called and failure_ is still empty, so the reason
            // is the world's; otherwise the loader has given one.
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

// The lock covers one access, not a series: a request may be answered between two writes of
// SetRunning or SaveContext. Those must not hold the mutex themselves, because it is not
// recursive.
void KernelStub::Write(uint32_t address, uint32_t value, unsigned width) {
    std::lock_guard<std::mutex> lock(mutex_);
    target_.Memory().WriteLe(address, value, width);
}

uint32_t KernelStub::Read(uint32_t address, unsigned width) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<uint32_t>(target_.Memory().ReadLe(address, width));
}

uint32_t KernelStub::TaskBlock(uint32_t id) {
    // The table holds 4-byte addresses indexed by the id itself, so task 3's is read at offset 12.
    return Read(layout_.ctrtblAddr + 4 * id, 4);
}

void KernelStub::SetRunning(uint32_t id) {
    // The id is written at the width the kernel keeps it in, one byte or two, so that the fields
    // beside it stay as they are.
    Write(layout_.systblAddr + layout_.systblOffsets[kSysRun], id, layout_.idSize == 1 ? 1 : 2);
    // A running task has no saved context. The task that ran before is not touched; SaveContext
    // can give it one.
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

std::vector<StubAction> KernelStub::Answer(const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto replaced = replaced_.find(request);
    // Replacements come first and match the whole request text, so even the connection itself can
    // be scripted.
    if (replaced != replaced_.end()) {
        return replaced->second;
    }
    if (request == FakeGdbStub::kConnected) {
        return {};
    }
    std::vector<std::string> replies = answers_.Answer(request);
    if (replies.empty()) {
        // No answer yet is silence and not an empty reply, which in the protocol would mean that
        // the request is not supported.
        return {StubAction::Silence()}; // running
    }
    std::vector<StubAction> actions;
    for (const std::string& reply : replies) {
        actions.push_back(StubAction::Reply(reply));
    }
    return actions;
}
