// The host's side of the plug-in handshake: BootDll with the service record
// (code 1), then with the context record (code 3).
#pragma once

#include "host_records.h"
#include "main_window.h"
#include "plugin_loader.h"

struct HandshakeResult {
    int32_t serviceRecordReply = 0;
    int32_t contextRecordReply = 0;
};

HandshakeResult PerformHandshake(BootDllFn bootDll, HostRecords& records, MainWindow& mainWindow);
