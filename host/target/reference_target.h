// The reference kernel by which refresh cost is measured: 64 tasks, 32
// semaphores, 16 event flags and 8 each of data queues, mailboxes, memory
// pools and cyclic handlers in IDs 0 to 200, with tasks waiting on objects of
// every kind. Each kind's blocks lie in arrays, as a configured kernel's do. Each stop advances time,
// switches the running task and changes some counts, so every view has something new to show.
#pragma once

#include "kernel_image.h"
#include "simulated_target.h"
#include "target_source.h"

#include <string>
#include <vector>

class ReferenceTarget : public TargetSource {
public:
    ReferenceTarget();

    TargetServices& Services() override { return target_; }
    bool NextStop(unsigned stop, std::string& error) override;
    unsigned DefaultStops() const override;
    const SymbolTable* Symbols() const override { return &target_.Symbols(); }

    KernelImage& Image() { return image_; }

private:
    SimulatedTarget target_;
    KernelImage image_;
    std::vector<uint32_t> tasks_;
    std::vector<uint32_t> semaphores_;
    std::vector<uint32_t> mailboxes_;
};
