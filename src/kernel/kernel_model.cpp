#include "kernel_model.h"

#include <cstring>

void KernelModel::ResetSizes() {
    std::memset(layout.kernelVer, 0, sizeof layout.kernelVer);
    layout.idSize = 0;
    layout.relTimeSize = 0;
    layout.flgPtnSize = 0;
    layout.waitQueueEntrySize = 0;
}
