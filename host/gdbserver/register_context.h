// The registers of one thread, as the debugger's register packets ('g', 'p',
// 'G', 'P') reach them once it selected that thread: the processor's own,
// which the target holds, or those of a task that is not running, rebuilt
// from the context the kernel saved on its stack.
#pragma once

#include "debugger_link.h"
#include "host_records.h"
#include "packet_router.h"
#include "rebuilt_registers.h"
#include "server_session.h"
#include "target_layout.h"
#include "target_link.h"
#include "target_side.h"

#include <cstdint>
#include <optional>
#include <string>

class RegisterContext {
public:
    virtual ~RegisterContext() = default;
    virtual Handled ReadAll(const std::string& packet) = 0; // 'g'
    virtual Handled ReadOne(const std::string& packet) = 0; // 'p'
    virtual Handled Write(const std::string& packet) = 0;   // 'G' and 'P'
};

// The registers of the thread the processor runs (and of the target's own
// thread before the kernel's tasks are known): those the live target read at
// this stop answer the reads ('p' in the target's layout); without them the
// target answers. A write goes to the target, and the registers are read anew.
class ProcessorRegisters : public RegisterContext {
public:
    ProcessorRegisters(TargetLink& link, ServedTarget& target, TargetLayout& layout, DebuggerLink& debugger,
                       ServerSession& session)
        : link_(link), target_(target), layout_(layout), debugger_(debugger), session_(session) {}

    Handled ReadAll(const std::string& packet) override;
    Handled ReadOne(const std::string& packet) override;
    Handled Write(const std::string& packet) override;

private:
    TargetLink& link_;
    ServedTarget& target_;
    TargetLayout& layout_;
    DebuggerLink& debugger_;
    ServerSession& session_;
};

// The registers of a task that is not running: its saved context (where one
// is known) read once, at the first read, as the tasks' context layout says,
// and answered in the target's register layout; the registers a context does
// not hold, and every register of a task without a readable context, are
// unavailable. Writes are refused: the kernel restores what it saved.
class SavedRegisters : public RegisterContext {
public:
    SavedRegisters(std::optional<uint32_t> context, TargetServices& memory, TargetLayout& layout,
                   DebuggerLink& debugger)
        : context_(context), memory_(memory), layout_(layout), debugger_(debugger) {}

    Handled ReadAll(const std::string& packet) override;
    Handled ReadOne(const std::string& packet) override;
    Handled Write(const std::string& packet) override;

private:
    // The rebuilt registers, or null when the task has no readable saved context.
    const RebuiltRegisters* Registers();

    std::optional<uint32_t> context_;
    TargetServices& memory_;
    TargetLayout& layout_;
    DebuggerLink& debugger_;
    bool read_ = false;
    std::optional<RebuiltRegisters> registers_;
};
