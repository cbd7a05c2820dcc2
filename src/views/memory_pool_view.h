// the memory pool view.
#pragma once

#include "status_view.h"

class CMpfSts : public CStatusView {
public:
    explicit CMpfSts(KernelModel& kernel);
    ~CMpfSts();
};
