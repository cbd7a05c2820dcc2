// The registers of one thread, as the debugger's register packets ('g', 'p',
// 'G', 'P') reach them once it selected that thread: the processor's own,
// which the target holds, or those of a task that is not running, rebuilt
// from the context the kernel saved on its stack (or, for a task that never
// ran, those it will start with).
#pragma once

#include "context/core_registers.h"
#include "context/rebuilt_registers.h"
#include "gdbserver/debugger_link.h"
#include "gdbserver/packet_router.h"
#include "gdbserver/server_session.h"
#include "gdbserver/target_layout.h"
#include "gdbserver/target_link.h"
#include "gdbserver/target_side.h"
#include "standin/host_records.h"
#include "threads/thread_table.h"

#include <cstdint>
#include <optional>
#include <string>

class RegisterContext {
public:
    virtual ~RegisterContext() = default;
    virtual Handled ReadAll(const std::string& packet) = 0; // 'g'
    virtual Handled ReadOne(const std::string& packet) = 0; // 'p'
    virtual Handled Write(const std::string& packet) = 0;   // 'G' and 'P'
    // The registers as the server knows them itself; null when the target
    // holds them (the processor's) or nothing is known.
    virtual const RebuiltRegisters* Known() { return nullptr; }
};

// The registers of the thread the processor runs (and of the processor's own
// thread): those the live target read at this stop answer the reads ('p' in
// the target's layout); without them the target answers. A write goes to the
// target, and the registers are read anew. The server reads one of them
// itself where it needs it: from this stop's, else from the target ('p', or
// 'g' from a target without 'p').
class ProcessorRegisters : public RegisterContext {
public:
    ProcessorRegisters(TargetLink& link, ServedTarget& target, TargetLayout& layout, DebuggerLink& debugger,
                       ServerSession& session)
        : link_(link), target_(target), layout_(layout), debugger_(debugger), session_(session) {}

    Handled ReadAll(const std::string& packet) override;
    Handled ReadOne(const std::string& packet) override;
    Handled Write(const std::string& packet) override;

    // The value of core register `core` (a CoreRegisters index); false when
    // the target failed or does not give it.
    bool Read(unsigned core, uint32_t& value);

private:
    TargetLink& link_;
    ServedTarget& target_;
    TargetLayout& layout_;
    DebuggerLink& debugger_;
    ServerSession& session_;
    bool singleReads_ = true; // until the target shows it has no 'p'
};

// The registers of a task that is not running: its saved context (where one
// is known) read once, at the first read, as the tasks' context layout says,
// or those a task that has not started (dormant, or not set up yet) will
// start with, answered in the target's register layout; the registers a
// context does not hold, and every register of a task without a readable
// context or a known start, are unavailable. Writes are refused: the kernel
// restores what it saved.
class SavedRegisters : public RegisterContext {
public:
    // `freshCaller`: where the port's routine that starts a task's function
    // is (FreshTaskStart), when the program has one.
    SavedRegisters(const TaskThread& task, std::optional<uint32_t> freshCaller, TargetServices& memory,
                   TargetLayout& layout, DebuggerLink& debugger)
        : context_(task.context), entry_(task.entry), stackBase_(task.stackBase),
          stackBytes_(task.stackBytes), freshCaller_(freshCaller), memory_(memory), layout_(layout),
          debugger_(debugger) {}

    Handled ReadAll(const std::string& packet) override;
    Handled ReadOne(const std::string& packet) override;
    Handled Write(const std::string& packet) override;
    // The rebuilt registers, or null when the task has no readable saved
    // context and no known start.
    const RebuiltRegisters* Known() override;

private:
    // is known) read once, at the first read, as the tasks' context layout says,
    // or those a task that has not started (dormant, or not set up yet) will
    // start with, answered in the target's register layout; the registers a
    // context does not hold, and every register of a task without a readable
    // context or a known start, are unavailable. Writes are refused: the kernel
    // restores what it saved.
    std::optional<uint32_t> context_;
    std::optional<uint32_t> entry_; // a task's that has not started, with its stack
    uint32_t stackBase_;
    uint32_t stackBytes_;
    std::optional<uint32_t> freshCaller_;
    TargetServices& memory_;
    TargetLayout& layout_;
    DebuggerLink& debugger_;
    bool read_ = false;
    std::optional<RebuiltRegisters> registers_;
};
