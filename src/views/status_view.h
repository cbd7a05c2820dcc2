// What every status view shares: the pane proxy, the host pane handle, the
// shown flag, and the lifecycle from the host's open event to its close event.
#pragma once

#include "kernel/kernel_model.h"
#include "pane/subscriber.h"
#include "pane/tree_list_pane.h"

#include <cstdint>

class CStatusView : public CSubscriberC {
public:
    // Code 6 runs OnTargetStop; every code answers true.
    bool OnEvent(uint32_t code, CPropertyC* item, CVariantC& value) override;

    void SetHostPane(const void* pane);
    // 1 when shown, 0 while the kernel cannot be discovered.
    int FirstShow();
    // 1 after a refresh, 0 after a FirstShow attempt.
    int OnTargetStop();

protected:
    explicit CStatusView(KernelModel& kernel);
    ~CStatusView();

    KernelModel& kernel_;
    CTreeListPaneC pane_;
    const void* hostPane_ = nullptr;
    bool shown_ = false;
};
