// The plug-in's application object: the menu tree, one slot per view (at most
// one open view of each kind) and the kernel model.
#pragma once

#include "framework/win_app.h"
#include "kernel/kernel_model.h"
#include "pane/pane_callback.h"

#include <cstdint>
#include <memory>

struct MenuNode;
class CSysSts;
class CSemSts;
class CDtqSts;
class CFlgSts;
class CMbxSts;
class CCycSts;
class CMpfSts;
class CTaskSts;

class CorvaneLiteApp : public CWinApp, public LiveViewRegistry {
public:
    CorvaneLiteApp();
    ~CorvaneLiteApp() override;

    bool InitInstance() override;
    int ExitInstance() override;

    // True when `context` is one of the views open now.
    bool IsOpenView(const void* context) const override;

    KernelModel& Kernel() { return kernel_; }

    MenuNode* menuRoot = nullptr;
    std::unique_ptr<CSysSts> sysView;
    std::unique_ptr<CSemSts> semView;
    std::unique_ptr<CDtqSts> dtqView;
    std::unique_ptr<CFlgSts> flgView;
    std::unique_ptr<CMbxSts> mbxView;
    std::unique_ptr<CCycSts> cycView;
    std::unique_ptr<CMpfSts> mpfView;
    std::unique_ptr<CTaskSts> tskView;

private:
    // Empties every view slot in teardown order.
    void DestroyViews();

    KernelModel kernel_;
};

extern CorvaneLiteApp theApp;

// The menu provider the host calls: with 0, the application object's menu
// tree (built on the first request and kept); with any other argument, null.
MenuNode* MenuProvider(uint32_t argument);
