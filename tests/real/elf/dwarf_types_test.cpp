// DWARF types turned into the host's type records, on a fixture program built
// by this flavor's C compiler: which kind each variable's chain of records
// has, and member offsets as the compiler laid them out; the same whether the
// types lie in the compilation unit or in type units (DWARF 4 and 5).
#include "real/real_fixture.h"

namespace {

// The parameter is the path of a fixture ELF file. SetUp opens it and reads the offsets its
// compiler recorded, and the tests compare the type records with those.
class DwarfTypes : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        RealTargetConfig config;
        config.elf = GetParam();
        world = std::make_unique<RealWorld>(config);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use world
        // and offsets without checking them again.
        ASSERT_NE(world->source, nullptr) << world->error;
        uint32_t table = world->Address("fixture_offsets");
        ASSERT_NE(table, 0u);
        for (unsigned i = 0; i < kFixtureOffsets; ++i) {
            // The table lies in the program under test and holds 16-bit entries, so entry 7,
            // kInnerWord, is read at table + 14.
            offsets.push_back(static_cast<uint16_t>(world->Read16(table + 2 * i)));
        }
    }
    // Follows the base links from the symbol's type to the record that has none. For const_pair
    // that goes through const and typedef to the structure, whose members can then be listed.
    const void* Innermost(const char* symbol) {
        const void* type = RecordPointer(world->Services().FindSymbol(symbol), symrec::kSymbolType);
        while (RecordPointer(type, symrec::kTypeBase) != nullptr) {
            type = RecordPointer(type, symrec::kTypeBase);
        }
        return type;
    }

    static constexpr unsigned kFixtureOffsets = 11;
    // The order must be that of the fixture's fixture_offsets table, since the values serve as
    // indexes into offsets. kWhole is 10, the last of the kFixtureOffsets entries.
    enum Offset {
        kTag,
        kValue,
        kBytes,
        kFirst,
        kAsWord,
        kAsHalf,
        kInner,
        kInnerWord,
        kLast,
        kPlainB,
        kWhole
    };
    std::unique_ptr<RealWorld> world;
    std::vector<uint16_t> offsets;
};

// The expected kinds run from the outermost record inwards. Const, volatile, typedef and array
// each add one derived record, while a pointer is a scalar and ends the chain, so what opaque
// points to does not appear.
TEST_P(DwarfTypes, EachVariableGetsTheKindChainOfItsType) {
    constexpr int kScalar = symrec::kKindScalar;
    constexpr int kDerived = symrec::kKindDerived;
    constexpr int kStruct = symrec::kKindStructure;
    constexpr int kUnion = symrec::kKindUnion;
    struct Case {
        const char* symbol;
        std::vector<int> kinds;
    } cases[] = {
        {"const_pair", {kDerived, kDerived, kStruct}}, // const -> typedef -> struct
        {"volatile_plain", {kDerived, kStruct}},       // volatile -> struct
        {"pair_array", {kDerived, kDerived, kStruct}}, // array -> typedef -> struct
        {"word_union", {kUnion}},
        {"outer_struct", {kStruct}},
        {"plain_int", {kScalar}},
        {"opaque", {kDerived, kScalar}}, // const -> pointer
    };
    for (const Case& c : cases) {
        EXPECT_EQ(world->KindChain(c.symbol), c.kinds) << c.symbol;
    }
    // An unknown name gives null, not a record without a type.
    EXPECT_EQ(world->Services().FindSymbol("no_such_variable"), nullptr);
}

TEST_P(DwarfTypes, MembersKeepDeclarationOrderAndCompilerOffsets) {
    struct Case {
        const char* symbol;
        std::vector<std::pair<std::string, unsigned>> members; // name, index into the offsets table
    } cases[] = {
        {"const_pair", {{"tag", kTag}, {"value", kValue}}},
        {"word_union", {{"whole", kWhole}, {"bytes", kBytes}}},
        // Members of unnamed members belong to the enclosing structure.
        {"outer_struct",
         {{"first", kFirst},
          {"as_word", kAsWord},
          {"as_half", kAsHalf},
          {"inner", kInner},
          {"inner_word", kInnerWord},
          {"last", kLast}}},
    };
    for (const Case& c : cases) {
        std::vector<MemberEntry> members = Members(Innermost(c.symbol));
        // This has to be fatal: the loop indexes the expected members by the position of the found
        // ones.
        ASSERT_EQ(members.size(), c.members.size()) << c.symbol;
        for (size_t i = 0; i < members.size(); ++i) {
            EXPECT_EQ(members[i].name, c.members[i].first) << c.symbol;
            EXPECT_EQ(members[i].offset, offsets[c.members[i].second]) << c.symbol << "." << members[i].name;
        }
    }
    // If inner_word lay at 0, a reader that forgot to add the offset of the enclosing unnamed
    // member could still pass.
    EXPECT_NE(offsets[kInnerWord], 0u) << "the fixture must place inner_word away from 0";
}

TEST_P(DwarfTypes, SizeofEvaluatesThroughEveryKindOfRecord) {
    struct Case {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"sizeof (pair_array)", 3 * 8},       {"sizeof (const_pair)", 8},
        {"sizeof (const_pair.value)", 4},     {"sizeof (pair_array.tag)", 1},
        {"sizeof (word_union)", 4},           {"sizeof (word_union.bytes)", 4},
        {"sizeof (outer_struct.as_half)", 2}, {"sizeof (volatile_plain.b)", 1},
        {"sizeof (plain_int)", sizeof(int)},
    };
    for (const Case& c : cases) {
        // A fresh zero for each case keeps a failed evaluation from passing on the previous value.
        uint32_t value = 0;
        EXPECT_TRUE(world->Evaluate(c.text, value)) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

TEST_P(DwarfTypes, CodeSymbolsAreNamedByAnyAddressInsideThem) {
    // fixture_entry is a variable that holds the function's address, so the address is read from
    // the program's memory and not taken from the symbol lookup being tested.
    uint32_t entry = world->Read32(world->Address("fixture_entry"));
    ASSERT_NE(entry, 0u);
    // The second address is not the function's start, so a lookup that matched only exact
    // addresses would fail here.
    for (uint32_t address : {entry, entry + 1}) {
        const void* named = world->Services().SymbolAt(address, 0, 8);
        ASSERT_NE(named, nullptr) << address;
        EXPECT_STREQ(static_cast<const char*>(RecordPointer(named, symrec::kSymbolNameText)),
                     "fixture_function");
    }
    EXPECT_EQ(world->Services().SymbolAt(0x10, 0, 8), nullptr);
}

// The names go by position and must match the order of the values below. A further ELF file needs
// a further name, or the index runs past the array.
std::string UnitName(const ::testing::TestParamInfo<std::string>& param) {
    const char* names[] = {"CompilationUnit", "TypeUnitsDwarf4", "TypeUnitsDwarf5"};
    return names[param.index];
}

INSTANTIATE_TEST_SUITE_P(Units, DwarfTypes,
                         ::testing::Values(kFixtureElf, CORVANE_FIXTURE_TU4_ELF, CORVANE_FIXTURE_TU5_ELF),
                         UnitName);

TEST(ElfErrors, OneLineReasons) {
    struct Case {
        const char* why;
        RealTargetConfig config;
        const char* expected; // part of the reason
    } cases[] = {
        {"missing file", {"/nonexistent/firmware.elf", {}, "", 0}, "cannot read '/nonexistent/firmware.elf'"},
        {"not an ELF file", {CORVANE_FIXTURE_ELF ".missing", {}, "", 0}, "cannot read"},
        {"nothing given", {"", {}, "", 0}, "no real target given"},
        {"memory without ELF", {"", {"image.bin@0x20000000"}, "", 0}, "need the program's --elf FILE"},
        {"gdb without ELF", {"", {}, "127.0.0.1:1234", 0}, "need the program's --elf FILE"},
        {"memory with gdb", {CORVANE_FIXTURE_ELF, {"image.bin@0x0"}, "127.0.0.1:1234", 0}, "live target"},
    };
    // The reason must be a single line, and error is new in each round so that an earlier reason
    // cannot satisfy a later case.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(OpenRealTarget(c.config, error), nullptr) << c.why;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.why << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.why;
    }
}

TEST(ElfErrors, AFileThatIsNotElfIsRefused) {
    std::string path = ::testing::TempDir() + "not_an_elf.bin";
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("this is plain text, not a program", file);
        // Closing flushes the text; until then the file may still be empty when it is opened
        // below.
        std::fclose(file);
    }
    std::string error;
    EXPECT_EQ(OpenRealTarget({path, {}, "", 0}, error), nullptr);
    EXPECT_NE(error.find("is not an ELF file"), std::string::npos) << error;
}

TEST(ElfErrors, AnElfWithoutDwarfOpensButSaysWhyTheViewsStayEmpty) {
    RealWorld world({kFixtureNoDwarfElf, {}, "", 0});
    ASSERT_NE(world.source, nullptr) << world.error;
    EXPECT_NE(world.source->Notice().find("no DWARF debug information"), std::string::npos)
        << world.source->Notice();
    // Symbols are still there, without types; sizes cannot be evaluated.
    const void* symbol = world.Services().FindSymbol("outer_struct");
    // The symbol table alone yields this record. Its type is null because types come from DWARF,
    // and sizeof has nothing to work on without one.
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(RecordPointer(symbol, symrec::kSymbolType), nullptr);
    uint32_t value = 0;
    EXPECT_FALSE(world.Evaluate("sizeof (outer_struct.last)", value));
}

TEST(ElfErrors, AProgramWithoutTheKernelSaysSo) {
    // A program without the kernel still opens: the lack is told in the notice, and it is Discover
    // that fails.
    RealWorld world({kFixtureElf, {}, "", 0});
    ASSERT_NE(world.source, nullptr) << world.error;
    EXPECT_NE(world.source->Notice().find("defines no _kernel_cnstbl"), std::string::npos);
    EXPECT_FALSE(world.Discover());
}

} // namespace
