// The host debugger's context record (HostContext), decoded at its offsets:
// 6595 deviceName (text: the characters, up to the frame record, or a pointer
// to them), 7648 frameRecord -> record whose 668 mainWindow is the host's
// main window object.
#pragma once

#include "framework/byte_record.h"
#include "kernel/host_text.h"

namespace host_context {
constexpr uint32_t kDeviceNameOffset = 6595;
constexpr uint32_t kFrameRecordOffset = 7648;
constexpr uint32_t kMainWindowOffset = 668;
} // namespace host_context

struct HostContextView {
    ByteRecord record;

    TextField DeviceName() const {
        return TextField(record, host_context::kDeviceNameOffset,
                         host_context::kFrameRecordOffset - host_context::kDeviceNameOffset);
    }
    // The host's main window object, or null when the chain is broken.
    const void* MainWindow() const {
        return record.Record(host_context::kFrameRecordOffset).Pointer(host_context::kMainWindowOffset);
    }
};
