#include "shell/corvane_app.h"

#include "framework/load_order.h"
#include "shell/menu_tree.h"
#include "views/cyclic_handler_view.h"
#include "views/data_queue_view.h"
#include "views/event_flag_view.h"
#include "views/mailbox_view.h"
#include "views/memory_pool_view.h"
#include "views/semaphore_view.h"
#include "views/system_view.h"
#include "views/task_view.h"

CORVANE_LOAD_STATIC CorvaneLiteApp theApp;

namespace {

constexpr uint32_t kTreeRequest = 0;

template <class View> bool Holds(const std::unique_ptr<View>& slot, const void* context) {
    return slot != nullptr && static_cast<const CSubscriberC*>(slot.get()) == context;
}

} // namespace

CorvaneLiteApp::CorvaneLiteApp() {
    SetLiveViewRegistry(this);
}

CorvaneLiteApp::~CorvaneLiteApp() {
    // The object can be destroyed before the library entry's ExitInstance runs
    // (or without it): tear down here too, in ExitInstance's order. A second
    // ExitInstance then finds nothing left to free.
    ExitInstance();
    SetLiveViewRegistry(nullptr);
}

bool CorvaneLiteApp::InitInstance() {
    CWinApp::InitInstance();
    menuRoot = nullptr;
    DestroyViews();
    kernel_.ResetSizes();
    return true;
}

int CorvaneLiteApp::ExitInstance() {
    if (menuRoot != nullptr) {
        FreeMenuTree(menuRoot);
        menuRoot = nullptr;
    }
    DestroyViews();
    return 0;
}

void CorvaneLiteApp::DestroyViews() {
    // Each view detaches from its pane as it is destroyed; System first, Tasks last.
    sysView.reset();
    semView.reset();
    dtqView.reset();
    flgView.reset();
    mbxView.reset();
    cycView.reset();
    mpfView.reset();
    tskView.reset();
}

bool CorvaneLiteApp::IsOpenView(const void* context) const {
    return context != nullptr &&
           (Holds(sysView, context) || Holds(semView, context) || Holds(dtqView, context) ||
            Holds(flgView, context) || Holds(mbxView, context) || Holds(cycView, context) ||
            Holds(mpfView, context) || Holds(tskView, context));
}

MenuNode* MenuProvider(uint32_t argument) {
    if (argument != kTreeRequest) {
        return nullptr;
    }
    if (theApp.menuRoot == nullptr) {
        theApp.menuRoot = BuildMenuTree();
    }
    return theApp.menuRoot;
}
