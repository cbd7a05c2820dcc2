// The debugger's thread queries, answered from the thread table: the thread
// list in packets of the server's size and as an XML document with the tasks'
// names, a thread's details ("name, STATUS, cause, ..."), the current thread,
// whether a thread is alive, and the selection of a thread for register
// packets ('Hg') or for resumes ('Hc'). While the debugger is detached from
// the target there are no threads.
#pragma once

#include "debugger_link.h"
#include "packet_router.h"
#include "thread_provider.h"

#include <cstddef>
#include <string>

class ThreadPackets {
public:
    ThreadPackets(ThreadProvider& threads, DebuggerLink& debugger) : threads_(threads), debugger_(debugger) {}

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
    // A piece of `document` as the qXfer request `packet` asks for it.
    void ReplyPiece(const std::string& packet, const std::string& document);

    ThreadProvider& threads_;
    DebuggerLink& debugger_;
    size_t listed_ = 0;    // qsThreadInfo: ids sent so far
    std::string document_; // qXfer:threads:read: the document being read, made at its offset 0
};
