// the semaphore view.
#pragma once

#include "status_view.h"

class CSemSts : public CStatusView {
public:
    explicit CSemSts(KernelModel& kernel);
    ~CSemSts();
};
