// the system view.
#pragma once

#include "status_view.h"

class CSysSts : public CStatusView {
public:
    explicit CSysSts(KernelModel& kernel);
    ~CSysSts();
};
