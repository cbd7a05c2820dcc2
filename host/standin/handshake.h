// The host's side of the plug-in handshake: BootDll with the service record
// (code 1), then with the context record (code 3).
#pragma once

#include "standin/host_records.h"
#include "standin/main_window.h"
#include "standin/plugin_loader.h"

struct HandshakeResult {
    int32_t serviceRecordReply = 0;
    int32_t contextRecordReply = 0;
};

HandshakeResult PerformHandshake(BootDllFn bootDll, HostRecords& records, MainWindow& mainWindow);
