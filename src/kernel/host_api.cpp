#include "kernel/host_api.h"

namespace {
typedef uint32_t (*CommandFn)(uint32_t code, void* request, uint32_t zero);
typedef uint32_t (*MemoryFn)(uint32_t address, uint32_t length, void* buffer);
typedef const void* (*FindSymbolFn)(const char* name);
typedef const void* (*SymbolAtFn)(uint32_t address, uint32_t arg2, uint32_t arg3);

template <class Fn> Fn AsFunction(const void* service) {
    return reinterpret_cast<Fn>(reinterpret_cast<uintptr_t>(service));
}
} // namespace

const void* HostApi::Service(uint32_t offset) const {
    return ByteRecord(record_).Pointer(offset);
}

uint32_t HostApi::Command(uint32_t code, ExprRequest* request) const {
    const void* service = Service(host_api::kCommandOffset);
    if (service == nullptr) {
        constexpr uint32_t kFailed = 1;
        if (request != nullptr) {
            request->failed = kFailed;
        }
        return 0;
    }
    return AsFunction<CommandFn>(service)(code, request, 0);
}

uint32_t HostApi::ReadMemory(uint32_t address, uint32_t length, void* destination) const {
    const void* service = Service(host_api::kReadMemoryOffset);
    return service == nullptr ? 0 : AsFunction<MemoryFn>(service)(address, length, destination);
}

uint32_t HostApi::MemoryB(uint32_t address, uint32_t length, void* buffer) const {
    const void* service = Service(host_api::kMemoryBOffset);
    return service == nullptr ? 0 : AsFunction<MemoryFn>(service)(address, length, buffer);
}

SymbolRecordView HostApi::FindSymbol(const char* name) const {
    const void* service = Service(host_api::kFindSymbolOffset);
    return SymbolRecordView{
        ByteRecord(service == nullptr ? nullptr : AsFunction<FindSymbolFn>(service)(name))};
}

HostText HostApi::SymbolAt(uint32_t address) const {
    const void* service = Service(host_api::kSymbolAtOffset);
    if (service == nullptr) {
        return HostText{};
    }
    ByteRecord symbol(
        AsFunction<SymbolAtFn>(service)(address, host_api::kSymbolAtArg2, host_api::kSymbolAtArg3));
    return TextAt(symbol.Pointer(kSymbolNameTextOffset));
}
