// The debugger's thread queries, answered from the thread table once the
// kernel's tasks are the threads (the router passes them to the target
// before that): the thread list in packets of the server's size, a thread's
// details ("name, STATUS, cause", and "STACK OVERFLOW" where its stack
// overflowed and overflows were asked for), the current thread, whether a thread is
// alive, and the selection of a thread for register packets ('Hg') or for
// resumes ('Hc', which act on the processor whichever task is named).
#pragma once

#include "debugger_link.h"
#include "packet_router.h"
#include "packet_translation.h"
#include "server_views.h"
#include "thread_provider.h"

#include <cstddef>
#include <string>

class ThreadPackets {
public:
    ThreadPackets(ThreadProvider& threads, DebuggerLink& debugger, ServerViews& views)
        : threads_(threads), debugger_(debugger), views_(views) {}

    Handled First(const std::string& packet);        // qfThreadInfo
    Handled More(const std::string& packet);         // qsThreadInfo
    Handled ExtraInfo(const std::string& packet);    // qThreadExtraInfo,ID
    Handled Current(const std::string& packet);      // qC
    Handled Alive(const std::string& packet);        // TID
    Handled Select(const std::string& packet);       // HgID
    Handled SelectResume(const std::string& packet); // HcID

private:
    bool Exists(const ThreadId& id);

    ThreadProvider& threads_;
    DebuggerLink& debugger_;
    ServerViews& views_;
    size_t listed_ = 0; // qsThreadInfo: ids sent so far
};
