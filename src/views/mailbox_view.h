// the mailbox view.
#pragma once

#include "status_view.h"

class CMbxSts : public CStatusView {
public:
    explicit CMbxSts(KernelModel& kernel);
    ~CMbxSts();
};
