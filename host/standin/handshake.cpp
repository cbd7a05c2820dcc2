/*
 * Calls the plug-in's entry point once per record and keeps both replies for the caller without
 * judging them.
 */
#include "standin/handshake.h"

namespace {
constexpr uint32_t kBootServiceRecord = 1;
constexpr uint32_t kBootContextRecord = 3;
} // namespace

HandshakeResult PerformHandshake(BootDllFn bootDll, HostRecords& records, MainWindow& mainWindow) {
    // Set first, so it is in place before the plug-in runs.
    records.SetMainWindowObject(mainWindow.Object().Address());
    HandshakeResult result;
    result.serviceRecordReply = bootDll(kBootServiceRecord, records.ServiceRecord());
    result.contextRecordReply = bootDll(kBootContextRecord, records.ContextRecord());
    return result;
}
