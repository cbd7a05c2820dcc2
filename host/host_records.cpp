/*
 * Lays out the byte records that the plug-in reads and takes the calls it makes through them. The
 * constructor puts the addresses of the ServiceTrampolines functions into service_ and links
 * frame_ into context_; the setters later change those buffers in place. The trampolines receive
 * no object, so they reach the log and the target through activeRecords, the HostRecords built or
 * activated last. The records hold addresses of this object's own storage, so it must outlive
 * their use.
 */
#include "host_records.h"

#include "byte_fields.h"

#include <cstring>

namespace {

// While this is null, nothing is logged and the services answer 0 or null.
HostRecords* activeRecords = nullptr;

// Every command request of the plug-in's begins with the address of its text.
constexpr uint32_t kRequestText = 0;

uint32_t AddressOf(const void* pointer) {
    // The records have 32-bit address fields; a wider pointer would lose its upper half here.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

template <class Fn> uint32_t FunctionAddress(Fn function) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function));
}

} // namespace

void PutFieldBytes(uint8_t* field, uint32_t room, const void* bytes, size_t size) {
    // Clearing first leaves no remains of a longer earlier value. In a room of 4, "ab" is followed
    // by two zeros, while "abcdef" is cut to "abcd" and has no terminator.
    std::memset(field, 0, room);
    std::memcpy(field, bytes, size < room ? size : room);
}

void PutTextField(uint8_t* field, uint32_t room, TextForm form, const std::string& text,
                  const void* pointer) {
    if (form == TextForm::kInline) {
        PutFieldBytes(field, room, text.data(), text.size());
        return;
    }
    // The pointer may be shorter than the field, so inline text from before is cleared away. Only
    // the address is stored: what it points to must stay alive and in place.
    std::memset(field, 0, room);
    ByteWriter(field, room).Pointer(0, pointer);
}

const char* ServiceName(Service service) {
    switch (service) {
    case Service::kCommand:
        return "command";
    case Service::kReadMemory:
        return "readMemory";
    case Service::kMemoryB:
        return "memoryB";
    case Service::kFindSymbol:
        return "findSymbol";
    case Service::kSymbolAt:
        return "symbolAt";
    }
    return "?";
}

WindowObject::WindowObject(uint32_t windowHandle) {
    SetHandle(windowHandle);
}

void WindowObject::SetHandle(uint32_t windowHandle) {
    ByteWriter(bytes_, sizeof bytes_).U32(hostrec::kWindowObjectHandle, windowHandle);
}

// The handle is kept nowhere but in bytes_, so this returns whatever the buffer holds now.
uint32_t WindowObject::Handle() const {
    return ByteReader(bytes_, sizeof bytes_).U32(hostrec::kWindowObjectHandle);
}

// The plain functions whose addresses the service record carries. They log the
// call, then hand it to the active records' target.
struct ServiceTrampolines {
    static void Log(Service service, uint32_t a0, uint32_t a1, uint32_t a2, const char* text) {
        // The entry is made before the target is called, so a call is logged even without a
        // target, and ahead of any calls made while it is handled.
        if (activeRecords != nullptr && activeRecords->logging_) {
            activeRecords->calls_.push_back(ServiceCall{service, {a0, a1, a2}, text != nullptr ? text : ""});
        }
    }
    static TargetServices* Target() { return activeRecords == nullptr ? nullptr : activeRecords->target_; }

    // The first four bytes of the request must be readable even with logging off, because the
    // text's address is fetched before Log decides. The last argument is logged but not passed on.
    static uint32_t Command(uint32_t code, void* request, uint32_t zero) {
        // Every request the plug-in makes begins with its text's address.
        const char* text =
            static_cast<const char*>(ByteReader(request, sizeof(uint32_t)).Pointer(kRequestText));
        Log(Service::kCommand, code, AddressOf(request), zero, text);
        TargetServices* target = Target();
        return target == nullptr ? 0 : target->Command(code, request);
    }
    static uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) {
        Log(Service::kReadMemory, address, length, AddressOf(destination), nullptr);
        TargetServices* target = Target();
        return target == nullptr ? 0 : target->ReadMemory(address, length, destination);
    }
    static uint32_t MemoryB(uint32_t address, uint32_t length, void* buffer) {
        Log(Service::kMemoryB, address, length, AddressOf(buffer), nullptr);
        TargetServices* target = Target();
        return target == nullptr ? 0 : target->MemoryB(address, length, buffer);
    }
    static const void* FindSymbol(const char* name) {
        // The name is logged both as an address and as text.
        Log(Service::kFindSymbol, AddressOf(name), 0, 0, name);
        TargetServices* target = Target();
        return target == nullptr ? nullptr : target->FindSymbol(name);
    }
    static const void* SymbolAt(uint32_t address, uint32_t arg2, uint32_t arg3) {
        Log(Service::kSymbolAt, address, arg2, arg3, nullptr);
        TargetServices* target = Target();
        return target == nullptr ? nullptr : target->SymbolAt(address, arg2, arg3);
    }
};

HostRecords::HostRecords()
    : service_(hostrec::kServiceRecordSize), context_(hostrec::kContextRecordSize),
      frame_(hostrec::kFrameRecordSize) {
    ByteWriter service(service_.data(), service_.size());
    service.U32(0, hostrec::kServiceRecordSize);
    service.U32(hostrec::kCommand, FunctionAddress(&ServiceTrampolines::Command));
    service.U32(hostrec::kReadMemory, FunctionAddress(&ServiceTrampolines::ReadMemory));
    service.U32(hostrec::kMemoryB, FunctionAddress(&ServiceTrampolines::MemoryB));
    service.U32(hostrec::kFindSymbol, FunctionAddress(&ServiceTrampolines::FindSymbol));
    service.U32(hostrec::kSymbolAt, FunctionAddress(&ServiceTrampolines::SymbolAt));
    // The context record keeps the address of frame_'s bytes, so frame_ must not be resized
    // afterwards.
    ByteWriter(context_.data(), context_.size()).Pointer(hostrec::kFrameRecord, frame_.data());
    // Going through the setter gives the field the layout that textForm_ calls for from the start.
    SetDeviceName("");
    activeRecords = this;
}

HostRecords::~HostRecords() {
    // Newer records may have taken over. With A built before B, destroying A leaves B active;
    // destroying B first leaves none active until A.Activate() is called.
    if (activeRecords == this) {
        activeRecords = nullptr;
    }
}

void HostRecords::Activate() {
    activeRecords = this;
}

void HostRecords::SetDeviceName(const std::string& name) {
    // The member is set first because the pointer form stores the address of its text, not the
    // argument's. Assigning may move that text, so the field is rewritten each time.
    deviceName_ = name;
    PutTextField(context_.data() + hostrec::kDeviceName, hostrec::kDeviceNameRoom, textForm_, deviceName_,
                 deviceName_.c_str());
}

void HostRecords::SetTextForm(TextForm form) {
    textForm_ = form;
    // Writes the same name again in the new form, which also replaces bytes set by
    // SetDeviceNameBytes.
    SetDeviceName(deviceName_);
}

// Bypasses deviceName_ and the text form, so these bytes last only until the next SetDeviceName or
// SetTextForm.
void HostRecords::SetDeviceNameBytes(const std::vector<uint8_t>& bytes) {
    PutFieldBytes(context_.data() + hostrec::kDeviceName, hostrec::kDeviceNameRoom, bytes.data(),
                  bytes.size());
}

void HostRecords::SetMainWindowObject(void* mainWindowObject) {
    ByteWriter(frame_.data(), frame_.size()).Pointer(hostrec::kFrameMainWindow, mainWindowObject);
}

void HostRecords::SetTarget(TargetServices* target) {
    // Takes effect with the next service call, provided these records are the active ones; null
    // makes the services answer 0 or null. The destructor leaves the target alone, so it remains
    // the caller's.
    target_ = target;
}
