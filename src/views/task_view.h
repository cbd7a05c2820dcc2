// the task view.
#pragma once

#include "status_view.h"

class CTaskSts : public CStatusView {
public:
    explicit CTaskSts(KernelModel& kernel);
    ~CTaskSts();
};
