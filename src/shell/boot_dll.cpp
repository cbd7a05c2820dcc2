/*
 * Answers the host's numbered calls through BootDll, keeping the records it passes in globals. The
 * API record is attached to the kernel's host object and checked by its size field; the context
 * record sets the Cortex-M flag from the device name and then starts registration.
 */
#include "shell/boot_dll.h"

#include "kernel/host_api.h"
#include "shell/corvane_app.h"
#include "shell/host_context.h"
#include "shell/registration.h"

const void* hostApi = nullptr;
const void* hostContext = nullptr;

namespace {

constexpr char kCortexMMarker[] = "Cortex-M";

int32_t TakeHostApi(const void* record) {
    hostApi = record;
    theApp.Kernel().Host().Attach(record);
    if (record == nullptr) {
        return kBootRefused;
    }
    return ByteRecord(record).U32(host_api::kRecordSizeOffset) == host_api::kRecordSize ? kBootOk
                                                                                        : kBootRefused;
}

int32_t TakeHostContext(const void* record) {
    // A null context leaves the earlier one in place and answers 0, whereas a null API record
    // replaces the earlier one and answers -2.
    if (record == nullptr) {
        return kBootUnknown;
    }
    hostContext = record;
    theApp.Kernel().isCortexM = HostContextView{ByteRecord(record)}.DeviceName().Contains(kCortexMMarker);
    RegisterWithHost(theApp, HostContextView{ByteRecord(record)});
    return kBootOk;
}

} // namespace

extern "C" int32_t CORVANE_CDECL BootDll(uint32_t code, void* pointer) {
    switch (code) {
    case boot_code::kHostApi:
        return TakeHostApi(pointer);
    case boot_code::kQuery:
    case boot_code::kNotice:
        return kBootOk;
    case boot_code::kHostContext:
        return TakeHostContext(pointer);
    default:
        return kBootUnknown;
    }
}
