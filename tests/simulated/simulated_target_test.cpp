// The simulated target on its own: sparse memory, the symbol records at their
// byte offsets, and the expression evaluator of command 2080.
#include "simulated/simulated_target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Copied with memcpy because the records keep words at odd offsets such as 19, where a load
// through a cast pointer would be misaligned.
uint32_t WordAt(const void* record, uint32_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
}

uint16_t HalfAt(const void* record, uint32_t offset) {
    uint16_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
}

// A record keeps a pointer as a 32-bit word, widened here to the width of a host pointer. A zero
// word becomes null, which the tests use to recognise the end of a member chain or a missing type.
const void* PointerAt(const void* record, uint32_t offset) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(WordAt(record, offset)));
}

// The cast keeps the low 32 bits, so the result names the same object only while that object lies
// below 4 GB.
uint32_t Address(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Two segments with a hole between them: [0x1000, 0x1010) and [0x1020, 0x1030),
// and one right after the second: [0x1030, 0x1040).
struct MemoryWithHole : ::testing::Test {
    void SetUp() override {
        memory.Map(0x1000, 0x10);
        memory.Map(0x1020, 0x10);
        memory.Map(0x1030, 0x10);
        for (uint32_t i = 0; i < 0x10; ++i) {
            // Each byte tells its own address: the high digit names the segment and the low digit
            // the offset, so 0x102E holds 0xBE.
            memory.WriteU8(0x1000 + i, static_cast<uint8_t>(0xA0 + i));
            memory.WriteU8(0x1020 + i, static_cast<uint8_t>(0xB0 + i));
            memory.WriteU8(0x1030 + i, static_cast<uint8_t>(0xC0 + i));
        }
    }
    TargetMemory memory;
};

TEST_F(MemoryWithHole, ReadTouchingAnUnmappedByteFailsAndLeavesTheDestination) {
    struct Case {
        uint32_t address;
        uint32_t length;
        bool ok;
    };
    // The range 0x1008 + 0x20 starts in the first segment and ends at 0x1027 in the second, so
    // looking at its two ends alone would miss the hole. 0xFFFFFFFF + 2 runs past the top of the
    // address space and must not wrap round to 0. 0x103C + 4 stops exactly at the last mapped
    // byte, while 0x103D + 4 needs 0x1040.
    const Case cases[] = {
        {0x1000, 16, true},    {0x100F, 1, true},  {0x100F, 2, false},
        {0x0FFF, 2, false},    {0x1010, 1, false}, {0x101F, 1, false},
        {0x101F, 2, false},    {0x102E, 4, true}, // across two segments
        {0x103C, 4, true},     {0x103D, 4, false}, {0xFFFFFFFF, 2, false},
        {0x1008, 0x20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " +" << c.length);
        uint8_t destination[0x40];
        // 0x5A is outside the 0xA0 to 0xCF range the segments hold, so a single byte copied before
        // the read failed would show.
        std::memset(destination, 0x5A, sizeof destination);
        EXPECT_EQ(memory.Read(c.address, c.length, destination), c.ok);
        EXPECT_EQ(memory.IsMapped(c.address, c.length), c.ok);
        if (!c.ok) {
            for (uint8_t byte : destination) {
                ASSERT_EQ(byte, 0x5A);
            }
        }
    }
}

TEST_F(MemoryWithHole, ReadAcrossSegmentsJoinsTheirBytes) {
    uint8_t bytes[4] = {};
    ASSERT_TRUE(memory.Read(0x102E, 4, bytes));
    // 0x102E and 0x102F are the last two bytes of one segment (0xB0 + 14 and 0xB0 + 15); the next
    // two are the first of its neighbour.
    EXPECT_EQ(bytes[0], 0xBE);
    EXPECT_EQ(bytes[1], 0xBF);
    EXPECT_EQ(bytes[2], 0xC0);
    EXPECT_EQ(bytes[3], 0xC1);
}

TEST_F(MemoryWithHole, ValuesAreLittleEndian) {
    // The byte at the lowest address is the least significant: 0xA0 at 0x1000 ends up as the last
    // two digits.
    EXPECT_EQ(memory.ReadU32(0x1000), 0xA3A2A1A0u);
    EXPECT_EQ(memory.ReadLe(0x1002, 2), 0xA3A2u);
    ASSERT_TRUE(memory.WriteU32(0x1004, 0x11223344));
    uint8_t bytes[4] = {};
    memory.Read(0x1004, 4, bytes);
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[3], 0x11);
    ASSERT_TRUE(memory.WriteLe(0x1020, 0x0102030405060708ULL, 8));
    EXPECT_EQ(memory.ReadLe(0x1020, 8), 0x0102030405060708ULL);
}

TEST_F(MemoryWithHole, WriteTouchingAnUnmappedByteChangesNothing) {
    EXPECT_FALSE(memory.WriteU32(0x100E, 0xFFFFFFFF));
    // The four bytes would have covered 0x100E to 0x1011, half of them in the hole. The mapped
    // half must still hold 0xAE and 0xAF, so a write has to check its whole range before it stores
    // anything.
    EXPECT_EQ(memory.ReadLe(0x100E, 2), 0xAFAEu);
    EXPECT_EQ(memory.ReadU32(0x100E), 0u); // unmapped reads as 0
}

TEST(TargetMemoryMap, RejectsEmptyWrappingAndOverlappingSegments) {
    TargetMemory memory;
    memory.Map(0x2000, 0x100);
    EXPECT_THROW(memory.Map(0x3000, 0), std::invalid_argument);
    // 0xFFFFFF00 + 0x200 would end 0x100 bytes beyond the 32-bit address space.
    EXPECT_THROW(memory.Map(0xFFFFFF00, 0x200), std::invalid_argument);
    // These two overlap the segment [0x2000, 0x2100) by one byte each: 0x20FF is its last byte,
    // and 0x1F00 + 0x101 reaches its first, 0x2000.
    EXPECT_THROW(memory.Map(0x20FF, 1), std::invalid_argument);
    EXPECT_THROW(memory.Map(0x1F00, 0x101), std::invalid_argument);
    // Segments may touch: 0x2100 is the first byte after the existing one.
    EXPECT_NO_THROW(memory.Map(0x2100, 1));
    // This segment ends exactly at the top of the address space, where an end computed in 32 bits
    // would be 0. It must be accepted, and its last byte must be found.
    EXPECT_NO_THROW(memory.Map(0xFFFFFF00, 0x100));
    EXPECT_TRUE(memory.IsMapped(0xFFFFFFFF, 1));
}

// Follows the raw pointers as a reader of the records would: from the symbol to its type at 28,
// from the array to its base at 12, from the structure to its first member at 16, then along the
// members by the link at 0. Names are at 8, and a member's offset is the half word at 19.
TEST(SymbolRecords, LieAtTheirByteOffsets) {
    SymbolTable symbols;
    TypeRef structure = symbols.AddType(symrec::kKindStructure, 12);
    symbols.AddMember(structure, "first", 0, 4);
    symbols.AddMember(structure, "second", 0x0123, 2);
    TypeRef array = symbols.AddDerivedType(structure, 48);
    symbols.AddSymbol("table", 0x89ABCDEF, 48, array);

    const void* symbol = symbols.Find("table");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(WordAt(symbol, 19), 0x89ABCDEFu);
    const void* arrayType = PointerAt(symbol, 28);
    ASSERT_NE(arrayType, nullptr);
    // Byte 0 is the type's kind. This 12 is the kind of the derived type and has nothing to do
    // with the structure's size, which is also 12.
    EXPECT_EQ(static_cast<const uint8_t*>(arrayType)[0], 12);
    EXPECT_EQ(PointerAt(arrayType, 16), nullptr); // its members are its base's
    const void* structType = PointerAt(arrayType, 12);
    ASSERT_NE(structType, nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(structType)[0], 13);

    const void* first = PointerAt(structType, 16);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(static_cast<const char*>(PointerAt(first, 8)), "first");
    EXPECT_EQ(HalfAt(first, 19), 0);
    const void* second = PointerAt(first, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(static_cast<const char*>(PointerAt(second, 8)), "second");
    // The two bytes of 0x0123 differ and neither is zero, so a swapped or shortened field would be
    // noticed.
    EXPECT_EQ(HalfAt(second, 19), 0x0123);
    EXPECT_EQ(PointerAt(second, 0), nullptr);

    // A name matches only as a whole and in the same case.
    EXPECT_EQ(symbols.Find("Table"), nullptr);
    EXPECT_EQ(symbols.Find("tabl"), nullptr);
}

TEST(SymbolRecords, RenamedMemberAndChangedKindShowInTheRecords) {
    SymbolTable symbols;
    TypeRef structure = symbols.AddType(symrec::kKindStructure, 4);
    symbols.AddMember(structure, "msts", 2, 1);
    symbols.AddSymbol("tcb", 0x100, 4, structure);
    ASSERT_TRUE(symbols.RenameMember(structure, "msts", "MSTS"));
    // The old name is gone after the first rename, so a second one finds no member and must leave
    // "MSTS" in place, as checked below.
    EXPECT_FALSE(symbols.RenameMember(structure, "msts", "again"));
    // Made after the symbol was added, and still has to be visible through the symbol's type
    // pointer.
    symbols.SetKind(structure, symrec::kKindUnion);
    const void* type = PointerAt(symbols.Find("tcb"), 28);
    EXPECT_EQ(static_cast<const uint8_t*>(type)[0], 14);
    EXPECT_STREQ(static_cast<const char*>(PointerAt(PointerAt(type, 16), 8)), "MSTS");
}

TEST(SymbolRecords, SymbolWithoutTypeHasNullTypePointer) {
    SymbolTable symbols;
    symbols.AddSymbol("Image$$CSTACK$$ZI$$Limit", 0x20001000, 0);
    EXPECT_EQ(PointerAt(symbols.Find("Image$$CSTACK$$ZI$$Limit"), 28), nullptr);
}

TEST(SymbolRecords, CodeAddressNamesTheFunctionCoveringIt) {
    SymbolTable symbols;
    symbols.AddCodeSymbol("MainTask", 0x100, 0x40);
    symbols.AddCodeSymbol("IdleTask", 0x140, 0x20);
    // Added without a length, so it covers its own address only: 0x200 is named, 0x201 is not.
    symbols.AddCodeSymbol("Handler", 0x200);
    struct Case {
        uint32_t address;
        const char* name; // null: nothing
    };
    // The end of a function is exclusive: 0x100 + 0x40 is 0x140, which already belongs to
    // IdleTask, and 0x140 + 0x20 is 0x160, which belongs to nothing.
    const Case cases[] = {{0x0FF, nullptr},    {0x100, "MainTask"}, {0x13F, "MainTask"}, {0x140, "IdleTask"},
                          {0x15F, "IdleTask"}, {0x160, nullptr},    {0x200, "Handler"},  {0x201, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const void* record = symbols.NameAt(c.address);
        if (c.name == nullptr) {
            EXPECT_EQ(record, nullptr);
        } else {
            ASSERT_NE(record, nullptr);
            EXPECT_STREQ(static_cast<const char*>(PointerAt(record, 8)), c.name);
        }
    }
}

struct Evaluator : ::testing::Test {
    void SetUp() override {
        TypeRef structure = target.Symbols().AddType(symrec::kKindStructure, 24);
        target.Symbols().AddMember(structure, "id_max", 2, 2);
        target.Symbols().AddMember(structure, "tick", 0, 2);
        target.Symbols().AddSymbol("_kernel_cnstbl", 0x08001000, 24, structure);
        // 96 bytes are four elements of 24, so the size of the array and that of its element
        // cannot be mistaken for each other.
        TypeRef array = target.Symbols().AddDerivedType(structure, 96);
        target.Symbols().AddSymbol("_kernel_tcb", 0x20000000, 96, array);
        target.SetRegister("SP", 0x20001F80);
    }

    // Runs command 2080 on `text`; the request's value and failed words.
    uint32_t Command(const std::string& text, uint32_t& value, uint32_t& failed, uint32_t code = 2080) {
        // The request's layout as used here: the text's address at 0, the value at 4 and the
        // failed word at 20.
        uint8_t request[24];
        // Whatever the target does not write reads back as 0xEEEEEEEE, which is how the tests tell
        // an untouched word from a written one.
        std::memset(request, 0xEE, sizeof request);
        uint32_t textAddress = Address(text.c_str());
        std::memcpy(request, &textAddress, 4);
        uint32_t result = target.Command(code, request);
        value = WordAt(request, 4);
        failed = WordAt(request, 20);
        return result;
    }

    SimulatedTarget target;
};

TEST_F(Evaluator, AnswersSizesRegistersAndSymbols) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    const Case cases[] = {
        {"sizeof (_kernel_cnstbl)", 24},
        {"sizeof (_kernel_cnstbl.id_max)", 2},
        {"sizeof (_kernel_tcb)", 96},
        {"sizeof (_kernel_tcb.id_max)", 2}, // through the array to its element's members
        {"sizeof(_kernel_cnstbl)", 24},
        {"sizeof ( _kernel_cnstbl )", 24},
        {"`SP", 0x20001F80},
        {"`_kernel_cnstbl", 0x08001000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value = 0;
        uint32_t failed = 1;
        Command(c.text, value, failed);
        // The request was prefilled, so zero here means the target cleared the word itself;
        // success has to be written, not just implied.
        EXPECT_EQ(failed, 0u);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(Evaluator, FailsEverythingElse) {
    // PC fails because the fixture sets no such register, and sp because register names are
    // case-sensitive. A bare name needs the backquote or sizeof in front, text after the closing
    // parenthesis spoils an otherwise valid expression, and id_max has no members of its own to
    // look into.
    const char* cases[] = {
        "sizeof (_kernel_sem)",
        "sizeof (_kernel_cnstbl.nothing)",
        "sizeof (_kernel_cnstbl",
        "sizeof _kernel_cnstbl",
        "sizeof (_kernel_cnstbl.)",
        "sizeof (_kernel_cnstbl) + 1",
        "`PC",
        "`sp",
        "`",
        "SP",
        "_kernel_cnstbl",
        "",
        "sizeof (_kernel_cnstbl.id_max.x)",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        uint32_t value = 0;
        uint32_t failed = 0;
        Command(text, value, failed);
        EXPECT_NE(failed, 0u);
        EXPECT_EQ(value, 0xEEEEEEEEu); // value left alone
    }
}

TEST_F(Evaluator, FailureAndOverrideOfOneText) {
    uint32_t value = 0;
    uint32_t failed = 0;
    target.FailExpression("sizeof (_kernel_tcb)");
    Command("sizeof (_kernel_tcb)", value, failed);
    EXPECT_NE(failed, 0u);
    // The forced failure belongs to one text; other expressions are still evaluated.
    Command("sizeof (_kernel_cnstbl)", value, failed);
    EXPECT_EQ(failed, 0u);
    // 8 differs from the member's real size of 2, so the answer shows which of the two was used.
    target.OverrideExpression("sizeof (_kernel_cnstbl.id_max)", 8);
    Command("sizeof (_kernel_cnstbl.id_max)", value, failed);
    EXPECT_EQ(value, 8u);
    // Drops the override along with the failure, so both texts are answered from the symbol
    // records again.
    target.ClearFailures();
    Command("sizeof (_kernel_tcb)", value, failed);
    EXPECT_EQ(failed, 0u);
    Command("sizeof (_kernel_cnstbl.id_max)", value, failed);
    EXPECT_EQ(value, 2u);
}

TEST_F(Evaluator, OtherCommandCodesLeaveTheRequestAlone) {
    uint32_t value = 0;
    uint32_t failed = 0;
    EXPECT_EQ(Command("`SP", value, failed, 2081), 0u);
    EXPECT_EQ(value, 0xEEEEEEEEu);
    EXPECT_EQ(failed, 0xEEEEEEEEu);
    // A null request is tolerated and answered with 0.
    EXPECT_EQ(target.Command(2080, nullptr), 0u);
}

TEST_F(Evaluator, ReadServiceFailsOnUnmappedMemoryWithoutWriting) {
    // Only four bytes are mapped, although _kernel_tcb is declared with 96 at this address: adding
    // a symbol maps no memory.
    target.Memory().Map(0x20000000, 4);
    target.Memory().WriteU32(0x20000000, 0x12345678);
    uint32_t word = 0;
    EXPECT_EQ(target.ReadMemory(0x20000000, 4, &word), 1u);
    EXPECT_EQ(word, 0x12345678u);
    word = 0xCAFE;
    // Bytes 0x20000002 and 0x20000003 are mapped but the next two are not, so the read fails as a
    // whole and word keeps its value.
    EXPECT_EQ(target.ReadMemory(0x20000002, 4, &word), 0u);
    EXPECT_EQ(word, 0xCAFEu);
    EXPECT_EQ(target.ReadMemory(0x20000000, 4, nullptr), 0u);
}

} // namespace
