// The built-in sample target: a firmware-like Corvane kernel laid out with the
// kernel image builder (tasks in every state, waiting on every object kind,
// semaphores, event flags, data queues, mailboxes with messages, memory pools
// and cyclic handlers), and a short script of stops in which the system time
// advances, the running task changes and counts change.
#pragma once

#include "kernel_image.h"
#include "simulated_target.h"
#include "target_source.h"

#include <string>

// The IDs of the sample's objects, in the order they are created: tasks 1 to
// 15, then semaphores, event flags, data queues (two IDs each), mailboxes,
// memory pools and cyclic handlers.
struct SampleIds {
    uint32_t mainTask, uartRxTask, uartTxTask, buttonTask, sensorTask, commandTask, networkTask;
    uint32_t watchdogTask, idleMonitorTask, blinkLedTask, storageTask, displayTask, updateTask;
    uint32_t shellTask, powerTask;
    uint32_t i2cLock, spiLock, consoleSem, freeSlots;
    uint32_t buttonFlags, systemFlags, netFlags;
    uint32_t uartRxQueue, uartTxQueue, sensorQueue;
    uint32_t commandMailbox, logMailbox, eventMailbox;
    uint32_t netPool, messagePool, largePool;
    uint32_t ledCyclic, sampleCyclic, watchdogCyclic, statsCyclic;
};

class SampleTarget : public TargetSource {
public:
    SampleTarget();

    TargetServices& Services() override { return target_; }
    // Stops come in order from 1; each of the first DefaultStops() applies one
    // scripted step, later ones only let the system time advance.
    bool NextStop(unsigned stop, std::string& error) override;
    unsigned DefaultStops() const override;
    const SymbolTable* Symbols() const override { return &target_.Symbols(); }

    SimulatedTarget& Target() { return target_; }
    KernelImage& Image() { return image_; }
    const SampleIds& Ids() const { return ids_; }

private:
    SimulatedTarget target_;
    KernelImage image_;
    SampleIds ids_ = {};
    unsigned applied_ = 0; // scripted stops done
};
