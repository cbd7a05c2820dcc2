// The plug-in's application object: the menu tree, one slot per view and the
// kernel model.
#pragma once

#include "framework/win_app.h"
#include "kernel/kernel_model.h"

struct MenuNode;

class CorvaneLiteApp : public CWinApp {
public:
    bool InitInstance() override;
    int ExitInstance() override;

    KernelModel& Kernel() { return kernel_; }

    MenuNode* menuRoot = nullptr;

private:
    KernelModel kernel_;
};

extern CorvaneLiteApp theApp;
