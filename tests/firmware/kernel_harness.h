// The kernel's portable C, built natively, driven as its Cortex-M3 port
// drives it: the running task's service calls go through kernel_service with
// the frame its supervisor call would stack, the tick through kernel_tick,
// and every dispatch request is served at once by kernel_switch, as PendSV
// would serve it. A task here always traps or is interrupted at the same depth
// of its stack, as a task looping in its function does.
#pragma once

extern "C" {
#include "port.h"
#include "test_config.h"
}

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

class KernelTest : public ::testing::Test {
public:
    static constexpr uint32_t kCallDepth = 16; // bytes a task has pushed when it traps
    static constexpr uint32_t kFrameWords = CTX_WORDS - CTX_R0;

    void SetUp() override {
        cyclic_calls = 0;
        kernel_init();
        port_request_dispatch(); // as the port's start does
        Switch();
    }

    static uint32_t Word(const void* pointer) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
    }
    static uint32_t Word(void (*function)()) { return Word(reinterpret_cast<const void*>(function)); }
    static T_TCB& Tcb(ID task) { return *static_cast<T_TCB*>(_kernel_cnstbl.ctrtbl[task]); }
    static const T_TINIB& Tinib(ID task) { return *static_cast<const T_TINIB*>(_kernel_cnstbl.inftbl[task]); }
    static ID Running() { return _kernel_systbl.run; }
    // The address just above a task's stack, 8-byte aligned as the port keeps it.
    static uint32_t StackTop(ID task) { return (Word(Tinib(task).stk) + Tinib(task).stksz) & ~7u; }

    // The running task calls service `number`; returns its r0 right after the
    // call (for a service that waits: the placeholder until the wait ends).
    ER Call(uint32_t number, std::initializer_list<uint32_t> args = {}) {
        uint32_t arg[SERVICE_ARGS] = {};
        unsigned i = 0;
        for (uint32_t value : args) {
            arg[i++] = value;
        }
        uint32_t* frame = Frame(Running());
        frame[0] = static_cast<uint32_t>(kernel_service(number, arg));
        ER immediate = static_cast<ER>(frame[0]);
        Switch();
        return immediate;
    }
    // The same, by the running task that the test names.
    ER CallAs(ID task, uint32_t number, std::initializer_list<uint32_t> args = {}) {
        EXPECT_EQ(Running(), task) << "service " << number;
        return Call(number, args);
    }
    void Tick(unsigned ticks = 1) {
        for (unsigned i = 0; i < ticks; ++i) {
            kernel_tick();
            Switch();
        }
    }
    // The context a task was last dispatched with.
    const uint32_t* Resumed(ID task) const { return resumed_[task]; }
    // The r0 a task goes on with: the result of the service it waited in.
    ER Result(ID task) const {
        const uint32_t* ctx = Tcb(task).ctx != nullptr ? Tcb(task).ctx : resumed_[task];
        return static_cast<ER>(ctx[CTX_R0]);
    }

    // The tasks queued on a head (an object's ID, or READY_QUEUE), in order.
    static std::vector<ID> Queue(ID head) {
        std::vector<ID> tasks;
        for (ID task = queue_first(head); task != TSK_NONE && tasks.size() <= TEST_ID_MAX;
             task = queue_next(head, task)) {
            tasks.push_back(task);
        }
        return tasks;
    }

private:
    // Where the processor stacks the frame (r0 to xPSR) of the running task.
    static uint32_t* Frame(ID task) {
        return reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(StackTop(task) - kCallDepth)) - kFrameWords;
    }
    void Switch() {
        while (port_dispatch_requested) {
            port_dispatch_requested = false;
            ID from = Running();
            uint32_t* ctx = kernel_switch(from == TSK_NONE ? nullptr : Frame(from) - CTX_R0);
            resumed_[Running()] = ctx;
        }
    }

    uint32_t* resumed_[TEST_ID_MAX + 1] = {};
};
