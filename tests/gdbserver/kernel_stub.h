// The scripted target of the server tests: a GDB stub (tests/real's fake
// stub) that answers as a Cortex-M target's server (cortex_m_stub.h) whose
// memory is the firmware's as its ELF file lays it out, which the test and
// the client's 'M' packets may change, with the layout discovery finds in it
// for the test to know where the kernel keeps what. Any request's answer can
// be replaced by a script of actions.
#pragma once

#include "cortex_m_stub.h"
#include "real/fake_gdb_stub.h"
#include "target/simulated_target.h"

#include "kernel/kernel_layout.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KernelStub {
public:
    using Options = CortexMStub::Options;
    // A spare region of memory, mapped beside the firmware's, for saved contexts.
    static constexpr uint32_t kSpareBase = 0x2000F000;
    static constexpr uint32_t kSpareSize = 0x1000;
    static constexpr uint32_t kStackPointer = CortexMStub::kStackPointer; // the processor's sp

    explicit KernelStub(const Options& options);
    KernelStub() : KernelStub(Options{}) {}

    // False with a reason when the firmware could not be loaded or discovered.
    bool Ready(std::string& why) const;
    std::string Address() const { return stub_->Address(); }
    const KernelLayout& Layout() const { return layout_; }

    void Write(uint32_t address, uint32_t value, unsigned width);
    uint32_t Read(uint32_t address, unsigned width);
    // The control block address of task `id` (1-based).
    uint32_t TaskBlock(uint32_t id);
    // Makes task `id` the running one.
    void SetRunning(uint32_t id);
    // Gives task `id` a waiting state and a saved context at `ctx` whose
    // words are `words` (16 of them, in the order saved from ctx).
    void SaveContext(uint32_t id, uint32_t ctx, const std::vector<uint32_t>& words);

    // From now on `request` gets these actions instead.
    void Replace(const std::string& request, std::vector<StubAction> actions);
    std::vector<std::string> Requests() { return stub_->Requests(); }
    FakeGdbStub& Stub() { return *stub_; }

    // The processor's own register values (r0..r15, xPSR) as 'g' answers them.
    static std::string CpuRegisters() { return CortexMStub::InitialRegisterText(); }

private:
    std::vector<StubAction> Answer(const std::string& request);

    std::mutex mutex_;
    SimulatedTarget target_;
    CortexMStub answers_;
    KernelLayout layout_;
    std::string failure_;
    std::map<std::string, std::vector<StubAction>> replaced_;
    std::unique_ptr<FakeGdbStub> stub_; // last: its thread uses the members above
};
