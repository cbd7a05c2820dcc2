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

class SampleTarget : public TargetSource {
public:
    SampleTarget();

    TargetServices& Services() override { return target_; }
    // Stop 1 is the image as built; stops 2 to DefaultStops() apply one
    // scripted step each. Later stops fail.
    bool NextStop(unsigned stop, std::string& error) override;
    unsigned DefaultStops() const override;

    SimulatedTarget& Target() { return target_; }
    KernelImage& Image() { return image_; }

private:
    SimulatedTarget target_;
    KernelImage image_;
};
