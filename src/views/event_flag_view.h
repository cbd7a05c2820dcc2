// the event flag view.
#pragma once

#include "status_view.h"

class CFlgSts : public CStatusView {
public:
    explicit CFlgSts(KernelModel& kernel);
    ~CFlgSts();
};
