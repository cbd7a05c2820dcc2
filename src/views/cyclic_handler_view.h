// the cyclic handler view.
#pragma once

#include "status_view.h"

class CCycSts : public CStatusView {
public:
    explicit CCycSts(KernelModel& kernel);
    ~CCycSts();
};
