// What the pane tests share: an application object whose main window is a real
// host window, a scripted handler of "AFX_WM_VIEW_POOL" that records every
// command with a copy of its block, a registry of open views, and a view that
// records the events it receives.
#pragma once

#include "framework/byte_record.h"
#include "framework/win_app.h"
#include "pane/pane_callback.h"
#include "pane/subscriber.h"
#include "standin/main_window.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace panetest {

// Offsets of the block and cell layout, written out here so that a test does
// not lean on the plug-in's struct definitions.
constexpr uint32_t kBlockBytes = 344;
constexpr uint32_t kCellBytes = 32;
constexpr uint32_t kFirstCell = 8;
constexpr uint32_t kTypeField = 8;
constexpr uint32_t kTextField = 12;
constexpr uint32_t kReservedField = 16;
constexpr uint32_t kTailOffset = 328;

constexpr uint32_t CellAt(uint32_t cell) {
    return kFirstCell + kCellBytes * cell;
}

inline uint32_t Address(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

typedef std::array<uint8_t, kBlockBytes> BlockBytes;

inline BlockBytes CopyBlock(const void* block) {
    BlockBytes bytes{};
    std::memcpy(bytes.data(), block, kBlockBytes);
    return bytes;
}

// One command as the scripted host received it.
struct SentCommand {
    uint32_t code = 0;
    uint32_t blockAddress = 0;
    BlockBytes block{};

    ByteRecord Fields() const { return ByteRecord(block.data()); }
    uint32_t Handle() const { return Fields().U32(0); }
    int32_t Type(uint32_t cell) const { return Fields().I32(CellAt(cell) + kTypeField); }
    uint32_t Word(uint32_t cell) const { return Fields().U32(CellAt(cell)); }
    uint64_t Value(uint32_t cell) const { return Fields().U64(CellAt(cell)); }
    uint32_t Text(uint32_t cell) const { return Fields().U32(CellAt(cell) + kTextField); }
};

class TestApp : public CWinApp {};

// The main window answers every command through `reply` (0 when unset) and
// records it first; `reply` may inspect the plug-in's state at that moment.
class ScriptedHost {
public:
    typedef std::function<LRESULT(const SentCommand&)> Reply;

    ScriptedHost() {
        std::string error;
        created_ = window_.Create(error);
        app_.m_pMainWnd = window_.Object().Address();
        window_.SetViewPoolHandler([this](uint32_t code, uint32_t lParam) {
            SentCommand command;
            command.code = code;
            command.blockAddress = lParam;
            command.block = CopyBlock(reinterpret_cast<const void*>(static_cast<uintptr_t>(lParam)));
            commands_.push_back(command);
            return reply_ ? reply_(command) : 0;
        });
    }

    bool Created() const { return created_; }
    void SetReply(Reply reply) { reply_ = std::move(reply); }
    void RemoveMainWindow() { app_.m_pMainWnd = nullptr; }

    const std::vector<SentCommand>& Commands() const { return commands_; }
    std::vector<uint32_t> Codes() const {
        std::vector<uint32_t> codes;
        for (const SentCommand& command : commands_) {
            codes.push_back(command.code);
        }
        return codes;
    }
    void Forget() {
        commands_.clear();
        window_.Messages().clear();
    }
    MainWindow& Window() { return window_; }
    TestApp& App() { return app_; }

private:
    TestApp app_;
    MainWindow window_;
    bool created_ = false;
    Reply reply_;
    std::vector<SentCommand> commands_;
};

// The views a test declares open; installed for the test's lifetime.
class OpenViews : public LiveViewRegistry {
public:
    OpenViews() { SetLiveViewRegistry(this); }
    OpenViews(const OpenViews&) = delete;
    OpenViews& operator=(const OpenViews&) = delete;
    ~OpenViews() { SetLiveViewRegistry(nullptr); }

    void Open(const CSubscriberC* view) { open_.insert(view); }
    void Close(const CSubscriberC* view) { open_.erase(view); }
    bool IsOpenView(const void* context) const override { return open_.count(context) != 0; }

private:
    std::set<const void*> open_;
};

// A view that records each event it receives and answers `answer`.
class RecordingView : public CSubscriberC {
public:
    struct Event {
        uint32_t code;
        uint32_t itemHandle;
        const CPropertyC* item;
        int32_t type;
        uint64_t value;
        std::string text;
    };

    bool OnEvent(uint32_t code, CPropertyC* item, CVariantC& value) override {
        events.push_back(Event{code, item == nullptr ? 0 : item->Handle(), item, value.type,
                               ByteRecord(value.value).U64(0), value.text.GetString()});
        if (onEvent) {
            onEvent();
        }
        return answer;
    }

    bool answer = true;
    std::function<void()> onEvent;
    std::vector<Event> events;
};

// A host value record of the cell layout (8 value bytes, type, text pointer).
struct HostRecord {
    alignas(4) std::array<uint8_t, kCellBytes> bytes{};

    void Set(uint64_t value, int32_t type, const char* text) {
        PutLe(bytes.data(), 0, value, 8);
        PutLe(bytes.data(), kTypeField, static_cast<uint32_t>(type), 4);
        PutPointer(bytes.data(), kTextField, text);
    }
    LRESULT Reply() const { return static_cast<LRESULT>(Address(bytes.data())); }
};

} // namespace panetest
