// Kernel layout discovery against the simulated target: what it finds, the
// order of its host calls, and every way it fails.
#include "kernel_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// These three names serve two purposes: as the text a symbol lookup must carry in the expected
// call list, and as the structure key handed to MemberOffset and renameMember. Both uses have to
// agree with the image's spelling.
constexpr char kCnstbl[] = "_kernel_cnstbl";
constexpr char kSystbl[] = "_kernel_systbl";
constexpr char kTcb[] = "_kernel_tcb";

// One expected host call, reduced to the service and its text. Memory reads are expected with an
// empty text, so a list of these steps can't tell one read from another; the order test checks
// their addresses and lengths separately.
struct ServiceStep {
    Service service;
    std::string text;
};

// Expected values come from the image itself wherever it can supply them, so moving a member in
// the simulated image doesn't break the test. The literals are sizes and offsets that follow from
// the default configuration or are fixed.
TEST(DiscoveryFinds, EveryLayoutFieldOfTheImage) {
    KernelWorld world;
    world.AddOneOfEach();
    world.image.SetSystemTime(1000);
    ASSERT_TRUE(world.Discover());

    const KernelLayout& layout = world.model.layout;
    const KernelImage& image = world.image;
    EXPECT_EQ(layout.idSize, 2);
    // Twice the ID width: 2 * 2 = 4. SizesFollowTheIdWidth repeats this for the other widths.
    EXPECT_EQ(layout.waitQueueEntrySize, 4);
    EXPECT_EQ(layout.relTimeSize, 4);
    EXPECT_EQ(layout.flgPtnSize, 4);
    EXPECT_EQ(layout.cnstblAddr, image.CnstblAddress());
    EXPECT_EQ(layout.systblAddr, image.SystblAddress());
    // systim and diftim lie inside the system table, so their address is the table's address plus
    // the member offset. The four table addresses below are different: they are the pointer values
    // stored in the constant table's members, which discovery has to read from the target.
    EXPECT_EQ(layout.systimAddr, image.SystblAddress() + image.MemberOffset(kSystbl, "systim"));
    EXPECT_EQ(layout.diftimAddr, image.SystblAddress() + image.MemberOffset(kSystbl, "diftim"));
    EXPECT_EQ(layout.atrtblAddr, image.AttributeTable());
    EXPECT_EQ(layout.inftblAddr, image.InfoTable());
    EXPECT_EQ(layout.ctrtblAddr, image.ControlTable());
    EXPECT_EQ(layout.waiqueAddr, image.WaitQueues());
    EXPECT_EQ(layout.stackLimitAddr, image.StackLimit());
    EXPECT_EQ(layout.tick, image.Config().tick);
    EXPECT_EQ(layout.idMax, 8u);
    EXPECT_EQ(world.model.KernelVersion(), image.Config().version);
    // The version record is kept as raw bytes, so its halfwords are picked out by offset through
    // ByteRecord rather than by member.
    EXPECT_EQ(ByteRecord(layout.kernelVer).U16(kKernelVerProductIdOffset), image.Config().productId);
    EXPECT_EQ(ByteRecord(layout.kernelVer).U16(kKernelVerSpecificationOffset), image.Config().specification);

    // Position i here must name the member whose offset is stored at index i of tcbOffsets. The
    // array is sized by kTcbCount, so a raised count without a new name leaves a null pointer at
    // the end, while a surplus name doesn't compile.
    const char* tcb[kTcbCount] = {"rtime",  "nid",  "pid", "msts", "catr",
                                  "wobjid", "cpri", "wup", "act",  "ctx"};
    for (int i = 0; i < kTcbCount; ++i) {
        EXPECT_EQ(layout.tcbOffsets[i], image.MemberOffset(kTcb, tcb[i])) << tcb[i];
    }
    const char* systbl[kSysCount] = {"pri", "run", "systim", "diftim"};
    for (int i = 0; i < kSysCount; ++i) {
        EXPECT_EQ(layout.systblOffsets[i], image.MemberOffset(kSystbl, systbl[i])) << systbl[i];
    }
    const char* cnstbl[kCnsCount] = {"atrtbl", "inftbl", "waique", "ctrtbl", "tick", "tskpri_max", "id_max"};
    for (int i = 0; i < kCnsCount; ++i) {
        EXPECT_EQ(layout.cnstblOffsets[i], image.MemberOffset(kCnstbl, cnstbl[i])) << cnstbl[i];
    }

    // The fixed block offsets.
    EXPECT_EQ(layout.sysTimeHighOffset, 0);
    EXPECT_EQ(layout.sysTimeLowOffset, 4);
    EXPECT_EQ(layout.waitQueueFirstOffset, 0);
    EXPECT_EQ(layout.tskInfoEntryOffset, 4);
    EXPECT_EQ(layout.tskInfoStackSizeOffset, 8);
    EXPECT_EQ(layout.tskInfoStackOffset, 12);
    EXPECT_EQ(layout.semInfoInitCountOffset, 0);
    EXPECT_EQ(layout.semInfoMaxCountOffset, 1);
    EXPECT_EQ(layout.semCtrlCountOffset, 0);
    EXPECT_EQ(layout.flgInfoInitPatternOffset, 0);
    EXPECT_EQ(layout.flgCtrlPatternOffset, 0);
    EXPECT_EQ(layout.dtqInfoTotalCountOffset, 0);
    EXPECT_EQ(layout.dtqInfoBaseOffset, 4);
    EXPECT_EQ(layout.dtqCtrlQueueCountOffset, 2);
    EXPECT_EQ(layout.mbxCtrlNextMessageOffset, 0);
    // Only the pool offsets that stay the same for every tested version are checked here. Block
    // size and base move with the version word and are covered by
    // VersionWordChoosesTheMemoryPoolOffsets.
    EXPECT_EQ(layout.mpfInfoTotalBlocksOffset, 0);
    EXPECT_EQ(layout.mpfCtrlFreeBlocksOffset, 4);
    EXPECT_EQ(layout.cycInfoHandlerOffset, 4);
    // The status offset of the same control block is left out because it depends on the ID width;
    // SizesFollowTheIdWidth checks it.
    EXPECT_EQ(layout.cycCtrlLeftTimeOffset, 0);
}

// The member offsets of the image are not their declaration order, so a
// discovery that assumed an order would be caught above; check that premise.
TEST(DiscoveryFinds, MemberOffsetsThatAreNotInLookupOrder) {
    // No discovery runs here; only the image is asked. Each pair compares a member late in the
    // lookup order with an early one and expects the late one at the lower offset.
    KernelWorld world;
    EXPECT_LT(world.image.MemberOffset(kTcb, "ctx"), world.image.MemberOffset(kTcb, "rtime"));
    EXPECT_LT(world.image.MemberOffset(kCnstbl, "id_max"), world.image.MemberOffset(kCnstbl, "atrtbl"));
    EXPECT_LT(world.image.MemberOffset(kSystbl, "diftim"), world.image.MemberOffset(kSystbl, "pri"));
}

TEST(DiscoveryOrder, HostCallsFollowTheSteps) {
    // The per-field strategy makes the census read one attribute byte per ID, which gives the two
    // single-byte reads near the end of the list. The default strategy ends differently, as the
    // bulk census test below shows.
    KernelWorld world(KernelImageConfig{}, ReadStrategy::kPerField);
    world.image.AddSemaphore(0, 0, 1); // ID 1, so the census evaluates one size
    ASSERT_TRUE(world.Discover());

    std::vector<ServiceStep> expected = {
        {Service::kFindSymbol, "_kernel_cnstbl"},
        {Service::kFindSymbol, "_kernel_version"},
        {Service::kReadMemory, ""},
        {Service::kFindSymbol, "_kernel_ver"},
        {Service::kReadMemory, ""},
        {Service::kMemoryB, ""},
        {Service::kCommand, "sizeof (_kernel_cnstbl.id_max)"},
        {Service::kCommand, "sizeof (_kernel_ver)"},
        {Service::kCommand, "sizeof (_kernel_cnstbl)"},
        {Service::kCommand, "sizeof (_kernel_systbl)"},
    };
    // Each member costs a symbol lookup of its own, since the structure's symbol is found again
    // for every name. That makes 10 + 4 + 7 = 21 lookups in a row, grouped by structure.
    for (int i = 0; i < kTcbCount; ++i) {
        expected.push_back({Service::kFindSymbol, kTcb});
    }
    for (int i = 0; i < kSysCount; ++i) {
        expected.push_back({Service::kFindSymbol, kSystbl});
    }
    for (int i = 0; i < kCnsCount; ++i) {
        expected.push_back({Service::kFindSymbol, kCnstbl});
    }
    // Both structures are looked up once more, this time for their addresses. _kernel_cnstbl is
    // therefore requested nine times in all: once at the start, seven times for its members and
    // once here.
    expected.push_back({Service::kFindSymbol, kCnstbl});
    expected.push_back({Service::kFindSymbol, kSystbl});
    for (int i = 0; i < 4; ++i) {
        expected.push_back({Service::kReadMemory, ""}); // atrtbl, inftbl, waique, ctrtbl
    }
    // The stack limit lookup sits between the table reads and the id_max read, so it takes up one
    // call index that the read list further down has to skip.
    expected.push_back({Service::kFindSymbol, "Image$$CSTACK$$ZI$$Limit"});
    expected.push_back({Service::kReadMemory, ""}); // id_max
    expected.push_back({Service::kReadMemory, ""}); // tick
    expected.push_back({Service::kReadMemory, ""}); // attribute of ID 0
    expected.push_back({Service::kReadMemory, ""}); // attribute of ID 1
    expected.push_back({Service::kCommand, "sizeof (_kernel_sem)"});

    const std::vector<ServiceCall>& calls = world.Calls();
    // Has to be an ASSERT: the loop indexes calls by the length of expected and would run past the
    // end of a shorter recording. The full sequence is 10 + 21 + 2 + 4 + 6 = 43 calls.
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(calls[i].service, expected[i].service) << "call " << i;
        EXPECT_EQ(calls[i].text, expected[i].text) << "call " << i;
    }

    // The reads' addresses and widths.
    const KernelImage& image = world.image;
    uint32_t cnstbl = image.CnstblAddress();
    struct Read {
        size_t call;
        uint32_t address;
        uint32_t length;
    };
    // The first table read follows the ten calls up to the sizes, the 21
    // member lookups and the two symbol lookups of the structure addresses.
    const size_t tables = 10 + kTcbCount + kSysCount + kCnsCount + 2;
    // Index tables + 4 is absent because that call is the stack limit's symbol lookup, not a read.
    // id_max is read 2 bytes wide because that is the default ID width, whereas tick is 2 bytes
    // wide whatever the ID width.
    const Read reads[] = {
        {2, image.VersionPointerAddress(), 4},
        {4, image.VersionRecordAddress(), 16},
        {tables, cnstbl + image.MemberOffset(kCnstbl, "atrtbl"), 4},
        {tables + 1, cnstbl + image.MemberOffset(kCnstbl, "inftbl"), 4},
        {tables + 2, cnstbl + image.MemberOffset(kCnstbl, "waique"), 4},
        {tables + 3, cnstbl + image.MemberOffset(kCnstbl, "ctrtbl"), 4},
        {tables + 5, cnstbl + image.MemberOffset(kCnstbl, "id_max"), 2},
        {tables + 6, cnstbl + image.MemberOffset(kCnstbl, "tick"), 2},
        {tables + 7, image.AttributeTable(), 1},
        {tables + 8, image.AttributeTable() + 1, 1},
    };
    for (const Read& read : reads) {
        EXPECT_EQ(calls[read.call].args[0], read.address) << "call " << read.call;
        EXPECT_EQ(calls[read.call].args[1], read.length) << "call " << read.call;
    }
    // memoryB: the version pointer's address, 4, a buffer holding a zero word.
    EXPECT_EQ(calls[5].args[0], image.VersionPointerAddress());
    // Call 5 is the memoryB entry of the expected list. It gets the same address and length as the
    // read at call 2, but comes only after the version record has been read.
    EXPECT_EQ(calls[5].args[1], 4u);
}

// The bulk reader's census: the attribute table in one read, then each
// present kind's size and its table symbol.
TEST(DiscoveryOrder, BulkCensusReadsTheAttributeTableOnceAndFindsTheKindTable) {
    KernelWorld world;
    // Four semaphores take IDs 1 to 4. All are of one kind, so the census needs just one size and
    // one table symbol however many objects there are.
    for (int i = 0; i < 4; ++i) {
        world.image.AddSemaphore(0, 0, 1);
    }
    ASSERT_TRUE(world.Discover());
    const std::vector<ServiceCall>& calls = world.Calls();
    // Guards the subtractions below: size() is unsigned, so with fewer than three calls the index
    // would wrap to a huge value.
    ASSERT_GE(calls.size(), 3u);
    const ServiceCall& attributes = calls[calls.size() - 3];
    EXPECT_EQ(attributes.service, Service::kReadMemory);
    EXPECT_EQ(attributes.args[0], world.image.AttributeTable());
    // One attribute byte per ID makes 5 bytes, rounded up to the next multiple of 4, which is 8.
    EXPECT_EQ(attributes.args[1], 8u); // IDs 0 to 4, in whole words
    EXPECT_EQ(calls[calls.size() - 2].service, Service::kCommand);
    EXPECT_EQ(calls[calls.size() - 2].text, "sizeof (_kernel_sem)");
    EXPECT_EQ(calls.back().service, Service::kFindSymbol);
    EXPECT_EQ(calls.back().text, "_kernel_sem");
}

TEST(DiscoveryOrder, SecondCallAfterSuccessMakesNoHostCall) {
    KernelWorld world;
    world.AddOneOfEach();
    ASSERT_TRUE(world.Discover());
    size_t calls = world.Calls().size();
    // Called on the model directly. The discovered flag from the first run makes it return before
    // its first host call, so the recorded count stays put.
    world.model.DiscoverKernel();
    EXPECT_EQ(world.Calls().size(), calls);
    EXPECT_TRUE(world.model.discovered);
}

TEST(DiscoveryOrder, ClearedFlagRepeatsEveryStepIncludingMemoryB) {
    KernelWorld world;
    world.AddOneOfEach();
    ASSERT_TRUE(world.Discover());
    // Must be a copy, not a reference: the recording is cleared on the next line and then filled
    // again by the second run.
    std::vector<ServiceCall> first = world.Calls();
    world.Calls().clear();

    world.model.discovered = false; // what registration does
    ASSERT_TRUE(world.Discover());
    const std::vector<ServiceCall>& second = world.Calls();
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i].service, first[i].service) << "call " << i;
        EXPECT_EQ(second[i].text, first[i].text) << "call " << i;
        EXPECT_EQ(second[i].args[0], first[i].args[0]) << "call " << i;
    }
    // The recording was cleared between the runs, so this one call belongs to the second run
    // alone.
    EXPECT_EQ(world.Count(Service::kMemoryB), 1u);
}

// Discovery goes on only if the word stored at _kernel_version equals the address of _kernel_ver
// exactly; being a single byte off is enough to stop it.
TEST(DiscoveryVersion, PointerOtherThanTheRecordNeverDiscovers) {
    struct Case {
        const char* name;
        // A function rather than a plain value, because two of the cases depend on addresses that
        // are known only once the case's own image exists.
        std::function<uint32_t(const KernelImage&)> pointer;
    };
    const Case cases[] = {
        {"zero", [](const KernelImage&) { return 0u; }},
        {"one past the record", [](const KernelImage& image) { return image.VersionRecordAddress() + 1; }},
        {"the configuration table", [](const KernelImage& image) { return image.CnstblAddress(); }},
        {"all ones", [](const KernelImage&) { return 0xFFFFFFFFu; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelWorld world;
        world.AddOneOfEach();
        world.image.SetVersionPointer(c.pointer(world.image));
        EXPECT_FALSE(world.Discover());
        EXPECT_FALSE(world.Discover()); // tried again, fails again
        // memoryB comes after the pointer comparison, so neither of the two failed attempts may
        // have reached it.
        EXPECT_EQ(world.Count(Service::kMemoryB), 0u);
    }
}

TEST(DiscoveryVersion, UnreadablePointerNeverDiscovers) {
    KernelWorld world;
    world.AddOneOfEach();
    world.target.Symbols().AddSymbol("_kernel_version", 0x40000000, 4); // unmapped
    EXPECT_FALSE(world.Discover());
}

TEST(DiscoveryVersion, VersionWordChoosesTheMemoryPoolOffsets) {
    struct Case {
        uint16_t version;
        uint16_t blockSizeOffset;
        uint16_t baseOffset;
    };
    // 0x01FF and 0x0200 pin the boundary: below 0x0200 the block size is at 2 and the base at 4,
    // from there on at 4 and 8. 0xFFFF also shows that the word is compared as unsigned, since as
    // a signed 16-bit value it would be -1 and pick the lower pair.
    const Case cases[] = {{0x0000, 2, 4}, {0x01FF, 2, 4}, {0x0200, 4, 8}, {0x0201, 4, 8}, {0xFFFF, 4, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KernelImageConfig config;
        config.version = c.version;
        KernelWorld world(config);
        world.AddOneOfEach();
        ASSERT_TRUE(world.Discover());
        EXPECT_EQ(world.model.layout.mpfInfoBlockSizeOffset, c.blockSizeOffset);
        EXPECT_EQ(world.model.layout.mpfInfoBaseOffset, c.baseOffset);
        EXPECT_EQ(world.model.layout.mpfInfoTotalBlocksOffset, 0);
        EXPECT_EQ(world.model.layout.mpfCtrlFreeBlocksOffset, 4);
    }
}

TEST(DiscoveryIdWidth, SizesFollowTheIdWidth) {
    struct Case {
        unsigned idSize;
        uint16_t waitQueueEntrySize;
        uint16_t cycStatusOffset;
    };
    // With an ID width of n, a wait queue entry takes 2 * n bytes and the cyclic status offset is
    // 4 + 2 * n. For n = 4 that gives 8 and 12.
    const Case cases[] = {{1, 2, 6}, {2, 4, 8}, {4, 8, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idSize);
        KernelImageConfig config;
        config.idSize = c.idSize;
        // A read wider than one byte would take in this 0xEE, and the idMax check below would no
        // longer see 8.
        config.tskpriMax = 0xEE; // stands right behind id_max with 1-byte IDs
        KernelWorld world(config);
        world.AddOneOfEach();
        ASSERT_TRUE(world.Discover());
        EXPECT_EQ(world.model.layout.idSize, c.idSize);
        EXPECT_EQ(world.model.layout.waitQueueEntrySize, c.waitQueueEntrySize);
        EXPECT_EQ(world.model.layout.cycCtrlStatusOffset, c.cycStatusOffset);
        EXPECT_EQ(world.model.layout.idMax, 8u);
        uint32_t idMaxAddress = world.image.CnstblAddress() + world.image.MemberOffset(kCnstbl, "id_max");
        // Exactly one such read must exist, otherwise the loop below could find nothing to check
        // and pass without testing the length.
        ASSERT_EQ(world.CountAt(Service::kReadMemory, idMaxAddress), 1u);
        for (const ServiceCall& call : world.Calls()) {
            if (call.service == Service::kReadMemory && call.args[0] == idMaxAddress) {
                EXPECT_EQ(call.args[1], c.idSize);
            }
        }
    }
}

TEST(DiscoveryIdWidth, WidthAboveFourReadsFourBytes) {
    KernelImageConfig config;
    config.idSize = 4;
    KernelWorld world(config);
    world.AddOneOfEach();
    // The image keeps its 4-byte IDs and only the evaluated size claims 8. The layout takes the 8
    // as it is, with 2 * 8 = 16 for the wait queue entry, while the read of id_max is capped at 4
    // bytes and so still yields 8.
    world.target.OverrideExpression("sizeof (_kernel_cnstbl.id_max)", 8);
    ASSERT_TRUE(world.Discover());
    EXPECT_EQ(world.model.layout.idSize, 8);
    EXPECT_EQ(world.model.layout.waitQueueEntrySize, 16);
    EXPECT_EQ(world.model.layout.idMax, 8u);
    uint32_t idMaxAddress = world.image.CnstblAddress() + world.image.MemberOffset(kCnstbl, "id_max");
    for (const ServiceCall& call : world.Calls()) {
        if (call.service == Service::kReadMemory && call.args[0] == idMaxAddress) {
            EXPECT_EQ(call.args[1], 4u);
        }
    }
}

TEST(DiscoveryIdWidth, SizeKeepsItsLowSixteenBits) {
    KernelWorld world;
    world.AddOneOfEach();
    // 0x10002 cut to 16 bits is 0x0002, so the outcome is the same as for the default width of 2.
    world.target.OverrideExpression("sizeof (_kernel_cnstbl.id_max)", 0x10002);
    ASSERT_TRUE(world.Discover());
    EXPECT_EQ(world.model.layout.idSize, 2);
}

TEST(DiscoveryMembers, NameDifferingOnlyInCaseIsFound) {
    const char* names[] = {"MSTS", "Msts", "mStS"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        KernelWorld world;
        world.AddOneOfEach();
        // Asserted because a rename that didn't take effect would leave the lower-case name in
        // place, and the test would pass without having tried the other spelling.
        ASSERT_TRUE(world.target.Symbols().RenameMember(world.image.TcbStruct(), "msts", name));
        ASSERT_TRUE(world.Discover());
        EXPECT_EQ(world.model.layout.tcbOffsets[kTcbMsts], world.image.MemberOffset(kTcb, "msts"));
    }
}

TEST(DiscoveryMembers, NameThatOnlyStartsOrEndsLikeTheMemberIsNotFound) {
    // These catch a comparison that stops at the shorter name: "mst" is a beginning of the wanted
    // name, "msts_" begins with it and "xmsts" ends with it. Only a match over the full length
    // counts.
    const char* names[] = {"msts_", "mst", "xmsts", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        KernelWorld world;
        world.AddOneOfEach();
        ASSERT_TRUE(world.target.Symbols().RenameMember(world.image.TcbStruct(), "msts", name));
        EXPECT_FALSE(world.Discover());
    }
}

// The kind of a type record decides how its members are reached: 12 hands the search on to its
// base, 13 and 14 use their own member list, and the other kinds tried here offer no members,
// which fails discovery.
TEST(DiscoveryMembers, TypeKindDecidesWhereTheMembersAre) {
    struct Case {
        const char* name;
        bool symbolOfTheStructure; // _kernel_tcb typed by the structure itself, not the array
        uint8_t kind;
        bool discovered;
    };
    const Case cases[] = {
        {"array (12) takes its base's members", false, 12, true},
        {"structure (13)", true, 13, true},
        {"union (14)", true, 14, true},
        {"array record turned structure has no own members", false, 13, false},
        {"kind 1", true, 1, false},
        {"kind 11", true, 11, false},
        {"kind 15", true, 15, false},
        {"kind 0", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelWorld world;
        world.AddOneOfEach();
        SymbolTable& symbols = world.target.Symbols();
        uint32_t address = world.SymbolAddress(kTcb);
        if (c.symbolOfTheStructure) {
            // The symbol is entered again at its old address, so the type it refers to is what
            // changes: the structure directly instead of the array record.
            symbols.AddSymbol(kTcb, address, 0x40, world.image.TcbStruct());
            symbols.SetKind(world.image.TcbStruct(), c.kind);
        } else {
            // Here the symbol still refers to the array record. Marked as 13, that record is
            // searched for members of its own instead of being followed to its base, so the
            // structure behind it isn't reached.
            symbols.SetKind(world.image.TcbArray(), c.kind);
        }
        EXPECT_EQ(world.Discover(), c.discovered);
        if (c.discovered) {
            EXPECT_EQ(world.model.layout.tcbOffsets[kTcbCtx], world.image.MemberOffset(kTcb, "ctx"));
        }
    }
}

// `const T_TCB _kernel_tcb[N]` and its kin: kind-12 records over kind-12
// records before the structure. Up to eight base steps are followed; a longer
// chain or one that loops finds no members and ends.
TEST(DiscoveryMembers, ChainsOfDerivedRecordsLeadToTheStructure) {
    struct Case {
        const char* name;
        // The array record is itself one step above the structure, so the number of base steps is
        // this value plus one: 7 gives the eight that are still followed, 8 gives the nine that
        // are not.
        unsigned derivedAboveArray; // kind-12 records stacked over the array record
        bool loop;                  // the topmost record's base is itself
        bool discovered;
    };
    const Case cases[] = {
        {"const over typedef over array", 2, false, true},
        {"eight base steps", 7, false, true},
        {"nine base steps", 8, false, false},
        {"a record whose base is itself", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelWorld world;
        world.AddOneOfEach();
        SymbolTable& symbols = world.target.Symbols();
        TypeRef top = world.image.TcbArray();
        for (unsigned i = 0; i < c.derivedAboveArray; ++i) {
            top = symbols.AddDerivedType(top, 0x40);
        }
        if (c.loop) {
            // A record can refer to itself only once it exists, so it is first created over the
            // array and its base redirected afterwards.
            top = symbols.AddDerivedType(top, 0x40);
            symbols.SetBase(top, top);
        }
        symbols.AddSymbol(kTcb, world.SymbolAddress(kTcb), 0x40, top);
        EXPECT_EQ(world.Discover(), c.discovered);
        if (c.discovered) {
            EXPECT_EQ(world.model.layout.tcbOffsets[kTcbCtx], world.image.MemberOffset(kTcb, "ctx"));
        }
    }
}

TEST(DiscoveryMembers, EndlessMemberListEndsTheWalk) {
    KernelWorld world;
    world.AddOneOfEach();
    // The loop alone would do no harm, because each wanted name would be found before the walk
    // came round again. With "act" renamed, its search has no match to stop at and has to end by a
    // limit of its own.
    ASSERT_TRUE(world.target.Symbols().RenameMember(world.image.TcbStruct(), "act", "activation"));
    ASSERT_TRUE(world.target.Symbols().LoopMemberList(world.image.TcbStruct()));
    EXPECT_FALSE(world.Discover());
}

TEST(DiscoveryFails, AtEachOfItsFailureCases) {
    struct Case {
        const char* name;
        std::function<void(KernelWorld&)> spoil;
    };
    // These helpers each return a function that is run later against the case's world. They
    // capture by value because their parameters are gone by then; the captured pointers refer to
    // string literals or the constants above, which last.
    auto removeSymbol = [](const char* symbol) {
        return [symbol](KernelWorld& world) { world.target.Symbols().RemoveSymbol(symbol); };
    };
    auto failExpression = [](const char* text) {
        return [text](KernelWorld& world) { world.target.FailExpression(text); };
    };
    auto renameMember = [](const char* structure, const char* member) {
        return [structure, member](KernelWorld& world) {
            // Compared as std::string because == on two char pointers would compare addresses, not
            // text. A name that is neither the task table nor the system table falls through to
            // the constant table.
            TypeRef type = std::string(structure) == kTcb      ? world.image.TcbStruct()
                           : std::string(structure) == kSystbl ? world.image.SystblStruct()
                                                               : world.image.CnstblStruct();
            // "rtime" becomes "rtime_old", for example, which the full-length name comparison no
            // longer accepts.
            world.target.Symbols().RenameMember(type, member, std::string(member) + "_old");
        };
    };
    const Case cases[] = {
        {"no _kernel_cnstbl", removeSymbol("_kernel_cnstbl")},
        {"no _kernel_version", removeSymbol("_kernel_version")},
        {"no _kernel_ver", removeSymbol("_kernel_ver")},
        {"no _kernel_systbl", removeSymbol("_kernel_systbl")},
        {"no _kernel_tcb", removeSymbol("_kernel_tcb")},
        {"_kernel_ver at address 0",
         [](KernelWorld& world) {
             world.target.Symbols().AddSymbol("_kernel_ver", 0, 16);
             // The stored pointer is set to 0 too, so it agrees with the symbol's address and the
             // case doesn't fail merely through a mismatch between the two.
             world.image.SetVersionPointer(0);
         }},
        {"_kernel_systbl without type",
         [](KernelWorld& world) {
             // No type is passed, so the symbol can still be found at its proper address but leads
             // to no members.
             world.target.Symbols().AddSymbol(kSystbl, world.SymbolAddress(kSystbl), 24);
         }},
        {"id width fails", failExpression("sizeof (_kernel_cnstbl.id_max)")},
        {"sizeof (_kernel_ver) fails", failExpression("sizeof (_kernel_ver)")},
        {"sizeof (_kernel_cnstbl) fails", failExpression("sizeof (_kernel_cnstbl)")},
        {"sizeof (_kernel_systbl) fails", failExpression("sizeof (_kernel_systbl)")},
        {"no rtime", renameMember(kTcb, "rtime")},
        {"no ctx", renameMember(kTcb, "ctx")},
        {"no wup (looked up only)", renameMember(kTcb, "wup")},
        {"no pri (looked up only)", renameMember(kSystbl, "pri")},
        {"no diftim", renameMember(kSystbl, "diftim")},
        {"no atrtbl", renameMember(kCnstbl, "atrtbl")},
        {"no id_max", renameMember(kCnstbl, "id_max")},
        {"tick 0", [](KernelWorld& world) { world.image.SetTickWord(0); }},
        {"sizeof (_kernel_tcb) fails", failExpression("sizeof (_kernel_tcb)")},
        {"sizeof (_kernel_cyc) fails", failExpression("sizeof (_kernel_cyc)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelWorld world;
        world.AddOneOfEach();
        c.spoil(world);
        EXPECT_FALSE(world.Discover());
        // A failed discovery runs again from its first step.
        world.Calls().clear();
        world.model.DiscoverKernel();
        // Must stop the case when nothing was recorded, since front() on an empty vector is
        // undefined.
        ASSERT_FALSE(world.Calls().empty());
        // Holds even for the case that removes this very symbol: the request is recorded whether
        // or not it finds anything.
        EXPECT_EQ(world.Calls().front().text, "_kernel_cnstbl");
    }
}

// A failed discovery leaves the fields it has already filled in the layout, so a non-zero address
// there doesn't mean that discovery succeeded; the discovered flag has to be asked. idMax is set
// because id_max is read just before tick.
TEST(DiscoveryFails, TickZeroFailsAfterEverythingElseWasFound) {
    KernelWorld world;
    world.AddOneOfEach();
    world.image.SetTickWord(0);
    EXPECT_FALSE(world.Discover());
    EXPECT_EQ(world.model.layout.cnstblAddr, world.image.CnstblAddress());
    EXPECT_EQ(world.model.layout.idMax, 8u);
    EXPECT_EQ(world.Count(Service::kMemoryB), 1u);
    EXPECT_FALSE(world.Evaluated("sizeof (_kernel_tcb)")); // census not reached
}

TEST(DiscoveryFails, OnlyTheLowSixteenBitsOfTickMatter) {
    KernelWorld world;
    world.AddOneOfEach();
    // tick is read 2 bytes wide: the bytes after it (id_max here) play no part.
    ASSERT_EQ(world.image.MemberOffset(kCnstbl, "id_max"), world.image.MemberOffset(kCnstbl, "tick") + 2);
    world.image.SetTickWord(0);
    // Puts a non-zero byte directly behind tick. A 4-byte read would then see a non-zero value and
    // let discovery go on.
    world.image.SetIdMaxWord(0x00FF);
    EXPECT_FALSE(world.Discover());
}

TEST(DiscoveryStackLimit, MissingLinkerSymbolStillDiscovers) {
    KernelImageConfig config;
    config.stackLimitSymbol = false;
    KernelWorld world(config);
    world.AddOneOfEach();
    // Seeded with a non-zero value so that the 0 expected below proves that discovery overwrites
    // the field, rather than leaving it at whatever it held.
    world.model.layout.stackLimitAddr = 0x1234; // left from an earlier discovery
    ASSERT_TRUE(world.Discover());
    EXPECT_EQ(world.model.layout.stackLimitAddr, 0u);
}

TEST(DiscoveryHost, WithoutServiceRecordNothingIsCalledOrDiscovered) {
    KernelWorld world;
    world.AddOneOfEach();
    world.model.Host().Attach(nullptr);
    EXPECT_FALSE(world.Discover());
    EXPECT_TRUE(world.Calls().empty());
}

// A copy of the world's service record with the service at `offset` null.
std::vector<uint8_t> ServiceRecordWithout(KernelWorld& world, uint32_t offset) {
    const auto* record = static_cast<const uint8_t*>(world.records.ServiceRecord());
    std::vector<uint8_t> copy(record, record + hostrec::kServiceRecordSize);
    // Clears the four bytes of one 32-bit entry. The offset counts bytes from the start of the
    // record and must leave room for those four, or the fill would write past the end of the copy.
    std::fill(copy.begin() + offset, copy.begin() + offset + sizeof(uint32_t), 0);
    return copy;
}

// A service the record leaves null counts as one that fails: an expression
// without an evaluator has failed, a read without a reader read nothing.
TEST(DiscoveryHost, EachMissingServiceFailsWhatNeedsIt) {
    struct Case {
        const char* name;
        uint32_t offset;
        bool discovered;
    };
    // Two services can be missing without harm: nothing discovery needs depends on memoryB's
    // outcome, and symbolAt doesn't occur in the call sequence at all. The other three each supply
    // values that discovery can't do without.
    const Case cases[] = {
        {"command", hostrec::kCommand, false},  {"readMemory", hostrec::kReadMemory, false},
        {"memoryB", hostrec::kMemoryB, true},   {"findSymbol", hostrec::kFindSymbol, false},
        {"symbolAt", hostrec::kSymbolAt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelWorld world;
        world.AddOneOfEach();
        // Kept in a local that outlives the Discover call, because Attach is given a bare pointer
        // to its bytes.
        std::vector<uint8_t> record = ServiceRecordWithout(world, c.offset);
        world.model.Host().Attach(record.data());
        EXPECT_EQ(world.Discover(), c.discovered);
    }
}

TEST(DiscoveryHost, ServiceRecordWithNullServicesIsNotFound) {
    KernelWorld world;
    world.AddOneOfEach();
    // Unlike the nullptr case above, a record is attached here, but each entry in it is null. The
    // model's queries must then give their empty results: 0 for an expression, an empty symbol and
    // false for a member offset.
    std::vector<uint8_t> empty(2864, 0);
    world.model.Host().Attach(empty.data());
    EXPECT_FALSE(world.Discover());
    EXPECT_EQ(world.model.EvaluateName("SP"), 0u);
    EXPECT_TRUE(world.model.SymbolAt(0x08000000).Empty());
    uint16_t offset = 0;
    EXPECT_FALSE(world.model.FindMemberOffset(offset, kTcb, "ctx"));
}

} // namespace
