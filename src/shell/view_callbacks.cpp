// One view callback per view kind, all made from one template over the view
// class and its slot in the application object.
#include "framework/memory_exception.h"
#include "shell/corvane_app.h"
#include "shell/view_table.h"
#include "views/cyclic_handler_view.h"
#include "views/data_queue_view.h"
#include "views/event_flag_view.h"
#include "views/mailbox_view.h"
#include "views/memory_pool_view.h"
#include "views/semaphore_view.h"
#include "views/system_view.h"
#include "views/task_view.h"

namespace {

template <class View, std::unique_ptr<View> CorvaneLiteApp::*Slot>
uint32_t ViewCallback(uint32_t code, const void* pane) {
    std::unique_ptr<View>& slot = theApp.*Slot;
    switch (code) {
    case view_code::kClose:
    case view_code::kCloseAlso:
        slot.reset(); // the view detaches from its pane as it is destroyed
        return 0;
    case view_code::kQuery:
        return kQueryReply;
    case view_code::kOpen:
        // A view of this kind that is still open is destroyed (detached) first.
        slot.reset();
        slot.reset(AfxNew<View>(theApp.Kernel()));
        slot->SetHostPane(pane);
        slot->FirstShow();
        return 0;
    case view_code::kTargetStop:
        if (slot != nullptr) {
            slot->OnTargetStop();
        }
        return 0;
    default:
        return 0;
    }
}

// Labels are static texts: menu nodes point to them and do not own them.
constexpr char kTasksLabel[] = "&Tasks";
constexpr char kSemaphoreLabel[] = "&Semaphore";
constexpr char kEventFlagLabel[] = "&Event Flag";
constexpr char kDataQueueLabel[] = "&Data Queue";
constexpr char kMailBoxLabel[] = "&MailBox";
constexpr char kMemoryPoolLabel[] = "Memory &Pool";
constexpr char kCyclicHandlerLabel[] = "&Cyclic Handler";
constexpr char kSystemLabel[] = "S&ystem";

} // namespace

const ViewEntry kViewEntries[kViewCount] = {
    {kTasksLabel, &ViewCallback<CTaskSts, &CorvaneLiteApp::tskView>},
    {kSemaphoreLabel, &ViewCallback<CSemSts, &CorvaneLiteApp::semView>},
    {kEventFlagLabel, &ViewCallback<CFlgSts, &CorvaneLiteApp::flgView>},
    {kDataQueueLabel, &ViewCallback<CDtqSts, &CorvaneLiteApp::dtqView>},
    {kMailBoxLabel, &ViewCallback<CMbxSts, &CorvaneLiteApp::mbxView>},
    {kMemoryPoolLabel, &ViewCallback<CMpfSts, &CorvaneLiteApp::mpfView>},
    {kCyclicHandlerLabel, &ViewCallback<CCycSts, &CorvaneLiteApp::cycView>},
    {kSystemLabel, &ViewCallback<CSysSts, &CorvaneLiteApp::sysView>},
};
