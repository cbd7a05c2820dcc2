// The target kernel model: the host's services, the target facts (isCortexM,
// discovered) and the discovered KernelLayout. Owned by the application object;
// views get a reference to it.
#pragma once

#include "host_api.h"
#include "kernel_layout.h"

class KernelModel {
public:
    HostApi& Host() { return host_; }
    const HostApi& Host() const { return host_; }

    bool isCortexM = false;
    bool discovered = false;
    KernelLayout layout;

    // Zeroes the version copy and the four size fields (application start).
    void ResetSizes();

private:
    HostApi host_;
};
