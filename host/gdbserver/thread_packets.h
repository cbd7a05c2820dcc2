// The debugger's thread queries, answered from the thread table: the thread
// list in packets of the server's size and as an XML document with the tasks'
// names, a thread's details ("name, STATUS, cause, ...", and "STACK OVERFLOW"
// where its stack overflowed and overflows were asked for), the current
// thread, whether a thread is alive, and the selection of a thread for
// register packets ('Hg') or for resumes ('Hc'). While the debugger is
// detached from the target there are no threads.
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
    Handled Document(const std::string& packet);     // qXfer:threads:read::OFFSET,LENGTH
    Handled ExtraInfo(const std::string& packet);    // qThreadExtraInfo,ID
    Handled Current(const std::string& packet);      // qC
    Handled Alive(const std::string& packet);        // TID
    Handled Select(const std::string& packet);       // HgID
    Handled SelectResume(const std::string& packet); // HcID

    // While detached: the lists are empty.
    Handled NoThreads(const std::string& packet);         // qfThreadInfo, qsThreadInfo
    Handled NoThreadsDocument(const std::string& packet); // qXfer:threads:read

private:
    // What the debugger shows beside thread `id`'s name.
    std::string Details(const ThreadTable& threads, uint32_t id);
    // A piece of `document` as the qXfer request `packet` asks for it.
    void ReplyPiece(const std::string& packet, const std::string& document);
    bool Exists(const ThreadId& id);

    ThreadProvider& threads_;
    DebuggerLink& debugger_;
    ServerViews& views_;
    size_t listed_ = 0;    // qsThreadInfo: ids sent so far
    std::string document_; // qXfer:threads:read: the document being read, made at its offset 0
};
