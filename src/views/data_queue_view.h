// the data queue view.
#pragma once

#include "status_view.h"

class CDtqSts : public CStatusView {
public:
    explicit CDtqSts(KernelModel& kernel);
    ~CDtqSts();
};
