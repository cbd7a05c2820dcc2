// The two records the stand-in host hands the plug-in, laid out at the byte
// offsets the host debugger uses (defined here, independently of the plug-in):
// the 2864-byte service record and the context record with the device name and
// the frame record chain to the main window object. Every service call is
// logged with its arguments before it is answered by the installed target.
//
// A record field marked "(text)" (the device name here, a member's name in
// the symbol records) is laid out in the form the host chooses (TextForm):
// a pointer to the characters, or the characters themselves in the field's
// bytes up to the record's next field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostrec {
constexpr uint32_t kServiceRecordSize = 2864;
constexpr uint32_t kCommand = 412;
constexpr uint32_t kReadMemory = 476;
constexpr uint32_t kMemoryB = 480;
constexpr uint32_t kFindSymbol = 684;
constexpr uint32_t kSymbolAt = 688;

constexpr uint32_t kDeviceName = 6595;
constexpr uint32_t kFrameRecord = 7648;
constexpr uint32_t kDeviceNameRoom = kFrameRecord - kDeviceName; // for the characters in the record
constexpr uint32_t kContextRecordSize = kFrameRecord + 4;
constexpr uint32_t kFrameMainWindow = 668;
constexpr uint32_t kFrameRecordSize = kFrameMainWindow + 4;

// Window objects (main window, panes) hold their window handle at byte 32.
constexpr uint32_t kWindowObjectHandle = 32;
constexpr uint32_t kWindowObjectSize = 64;
} // namespace hostrec

// How the host lays out a "(text)" field.
enum class TextForm {
    kPointer, // a 32-bit pointer to the NUL-terminated characters
    kInline,  // the characters in the field's bytes, NUL-terminated when shorter than the room
};

// Writes `text` into `room` bytes at `field` in the given form (the rest of
// the room zero; inline text cut at the room, with no NUL when it fills it);
// `pointer` is the address of the characters for the pointer form.
void PutTextField(uint8_t* field, uint32_t room, TextForm form, const std::string& text, const void* pointer);
// Writes raw bytes into `room` bytes at `field`, cut at the room, the rest zero.
void PutFieldBytes(uint8_t* field, uint32_t room, const void* bytes, size_t size);

// What answers the host services: the simulated target, a real one, or nothing.
//
// The host reports every failure one way: a function that can fail returns
// false (or null) and gives a one-line reason in its `error` argument. The
// services are the one exception, as the plug-in calls them through plain C
// functions that answer only a number or a pointer: a target whose services
// can break down (a live one whose connection is lost) keeps the first
// reason, answers every later call at once as failed, and gives the reason
// as Failure(), which the session turns into the reason of the delivery to
// the plug-in that met it (HostSession::CheckTarget).
class TargetServices {
public:
    virtual ~TargetServices() = default;
    virtual uint32_t Command(uint32_t code, void* request) = 0;
    virtual uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) = 0;
    virtual uint32_t MemoryB(uint32_t address, uint32_t length, void* buffer) = 0;
    virtual const void* FindSymbol(const char* name) = 0;
    virtual const void* SymbolAt(uint32_t address, uint32_t arg2, uint32_t arg3) = 0;
    // Why the services broke down, or empty while they work.
    virtual std::string Failure() const { return {}; }
};

// Services that pass every call on to another's: a wrapper derives from it
// and overrides only what it changes (a probe's latency, a host's way of
// answering reads).
class ForwardingServices : public TargetServices {
public:
    explicit ForwardingServices(TargetServices& target) : target_(target) {}

    uint32_t Command(uint32_t code, void* request) override { return target_.Command(code, request); }
    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override {
        return target_.ReadMemory(address, length, destination);
    }
    uint32_t MemoryB(uint32_t address, uint32_t length, void* buffer) override {
        return target_.MemoryB(address, length, buffer);
    }
    const void* FindSymbol(const char* name) override { return target_.FindSymbol(name); }
    const void* SymbolAt(uint32_t address, uint32_t arg2, uint32_t arg3) override {
        return target_.SymbolAt(address, arg2, arg3);
    }
    std::string Failure() const override { return target_.Failure(); }

protected:
    TargetServices& target_;
};

enum class Service { kCommand, kReadMemory, kMemoryB, kFindSymbol, kSymbolAt };
const char* ServiceName(Service service);

struct ServiceCall {
    Service service;
    uint32_t args[3];
    std::string text; // symbol name or expression text, when there is one
};

// A window object of the host: a block whose byte 32 holds a window handle.
class WindowObject {
public:
    explicit WindowObject(uint32_t windowHandle = 0);
    void SetHandle(uint32_t windowHandle);
    uint32_t Handle() const;
    void* Address() { return bytes_; }

private:
    alignas(4) uint8_t bytes_[hostrec::kWindowObjectSize] = {};
};

class HostRecords {
public:
    HostRecords();
    HostRecords(const HostRecords&) = delete;
    HostRecords& operator=(const HostRecords&) = delete;
    ~HostRecords();

    void* ServiceRecord() { return service_.data(); }
    void* ContextRecord() { return context_.data(); }

    void SetDeviceName(const std::string& name);
    // Lays the device name out in `form` from now on (default: a pointer).
    void SetTextForm(TextForm form);
    // Puts raw bytes (at most the field's room) into the device name field,
    // as a broken host might: characters without an end, a wild pointer.
    void SetDeviceNameBytes(const std::vector<uint8_t>& bytes);
    // Points the frame record's main window field at `mainWindowObject`.
    void SetMainWindowObject(void* mainWindowObject);

    // The target that answers the services (null: every service answers 0/null).
    void SetTarget(TargetServices* target);
    TargetServices* Target() const { return target_; }

    std::vector<ServiceCall>& Calls() { return calls_; }
    // The services of every service record reach the records made last (they
    // are plain functions); this makes them reach these records instead.
    void Activate();
    // Stops (false) or resumes logging of service calls.
    void SetLogging(bool on) { logging_ = on; }

private:
    friend struct ServiceTrampolines;

    std::vector<uint8_t> service_;
    std::vector<uint8_t> context_;
    std::vector<uint8_t> frame_;
    std::string deviceName_;
    TextForm textForm_ = TextForm::kPointer;
    TargetServices* target_ = nullptr;
    std::vector<ServiceCall> calls_;
    bool logging_ = true;
};
