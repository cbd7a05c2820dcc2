// The host debugger's service record (HostApi) and the records its services
// hand back, decoded at their byte offsets. Every wrapper checks for a null
// record or service pointer and then answers as the service does when it
// fails, instead of calling: an evaluation fails, a read reads nothing, a
// lookup finds nothing.
#pragma once

#include "framework/byte_record.h"
#include "kernel/host_text.h"

#include <cstddef>
#include <cstdint>

namespace host_api {
constexpr uint32_t kRecordSize = 2864;
constexpr uint32_t kRecordSizeOffset = 0;
constexpr uint32_t kCommandOffset = 412;
constexpr uint32_t kReadMemoryOffset = 476;
constexpr uint32_t kMemoryBOffset = 480;
constexpr uint32_t kFindSymbolOffset = 684;
constexpr uint32_t kSymbolAtOffset = 688;

// Command code of the expression evaluator.
constexpr uint32_t kEvaluateExpression = 2080;
// Further arguments that symbol lookup by address is always called with.
constexpr uint32_t kSymbolAtArg2 = 0;
constexpr uint32_t kSymbolAtArg3 = 8;
} // namespace host_api

// The caller's expression request (24 bytes).
struct ExprRequest {
    uint32_t text;  // address of the expression text
    uint32_t value; // result, valid when `failed` is 0
    uint32_t unused[3];
    uint32_t failed; // nonzero: the evaluation failed
};
static_assert(sizeof(ExprRequest) == 24, "ExprRequest is 24 bytes");
static_assert(offsetof(ExprRequest, value) == 4, "ExprRequest.value at 4");
static_assert(offsetof(ExprRequest, failed) == 20, "ExprRequest.failed at 20");

// SymbolRecord: 19 address (unaligned), 28 type -> TypeRecord.
struct SymbolRecordView {
    ByteRecord record;
    uint32_t Address() const { return record.U32(19); }
    ByteRecord Type() const { return record.Record(28); }
};

// TypeRecord: 0 kind, 12 base -> TypeRecord, 16 members -> MemberRecord.
struct TypeRecordView {
    ByteRecord record;
    uint8_t Kind() const { return record.U8(0); }
    ByteRecord Base() const { return record.Record(12); }
    ByteRecord Members() const { return record.Record(16); }
};

// MemberRecord: 0 next, 8 name (text: the characters up to the offset, or a
// pointer to them), 19 offset (16-bit, unaligned).
struct MemberRecordView {
    static constexpr uint32_t kNameOffset = 8;
    static constexpr uint32_t kOffsetOffset = 19;

    ByteRecord record;
    ByteRecord Next() const { return record.Record(0); }
    TextField Name() const { return TextField(record, kNameOffset, kOffsetOffset - kNameOffset); }
    uint16_t Offset() const { return record.U16(kOffsetOffset); }
};

// SymbolName: 8 name (a pointer to the text).
constexpr uint32_t kSymbolNameTextOffset = 8;

class HostApi {
public:
    HostApi() = default;
    explicit HostApi(const void* record) : record_(record) {}

    void Attach(const void* record) { record_ = record; }
    const void* Record() const { return record_; }
    uint32_t RecordSize() const { return ByteRecord(record_).U32(host_api::kRecordSizeOffset); }

    // command(code, request, 0); without a service 0, and the request is
    // marked failed.
    uint32_t Command(uint32_t code, ExprRequest* request) const;
    // readMemory(address, length, destination); 0 without a service.
    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) const;
    // memoryB(address, length, buffer); 0 without a service.
    uint32_t MemoryB(uint32_t address, uint32_t length, void* buffer) const;
    // findSymbol(name): the SymbolRecord, or a null record.
    SymbolRecordView FindSymbol(const char* name) const;
    // symbolAt(address, 0, 8): the symbol's name as far as it can be read,
    // or an empty text when there is no record or no readable name.
    HostText SymbolAt(uint32_t address) const;

private:
    const void* Service(uint32_t offset) const;

    const void* record_ = nullptr;
};
