// Why no kernel was found: a kernel of the simulated target broken one way at
// a time, the plug-in's own discovery run over it, and the line the host makes
// of the calls that discovery left, with the hints a program's file gives.
#include "discovery_diagnosis.h"

#include "kernel/kernel_world.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Each case builds a complete simulated kernel, breaks one thing in it, lets discovery fail and
// checks the sentence that DiagnoseDiscovery makes from the recorded calls. Discovery has to run
// before the diagnosis, because the calls it leaves are the evidence. ProgramFacts, when given,
// adds what the program's file says, and the same break can then lead to a different explanation.
// Besides the sentence, a diagnosis carries a flag telling whether waiting can help, which depends
// on comparing the target's memory with the file's.
constexpr char kTcb[] = "_kernel_tcb";

// Holds one case's kernel together with the memory it had while still whole. A new one is built
// for each case, so a break never carries over to the next.
struct Broken {
    std::unique_ptr<KernelWorld> world = std::make_unique<KernelWorld>();
    TargetMemory file; // the kernel as it was before it broke, as a program's file holds it

    explicit Broken(const std::function<void(KernelWorld&)>& breakIt) {
        world->AddOneOfEach();
        world->DefineKindTables();
        // The copy must be taken after the kernel is filled and before breakIt runs. Taken later,
        // it would already hold the broken values, and no difference between file and target could
        // be seen.
        file = world->target.Memory();
        breakIt(*world);
    }
    // Discovery fails; its calls explained with `facts`.
    Diagnosis Explain(const ProgramFacts* facts) {
        // The expectation guards the case itself: if the break did not stop discovery, there would
        // be no failure to explain. It does not end the function, so a diagnosis is still returned
        // and its text shows up in later messages.
        EXPECT_FALSE(world->Discover());
        return DiagnoseDiscovery(world->Calls(), world->target, facts);
    }
};

// Each word may stand anywhere in the reason, in any order, so the tests fix the facts named and
// leave the rest of the wording free. The reason must also stay on one line.
void ExpectWords(const Diagnosis& diagnosis, const std::vector<std::string>& words, const std::string& why) {
    for (const std::string& word : words) {
        EXPECT_NE(diagnosis.reason.find(word), std::string::npos) << why << ": " << diagnosis.reason;
    }
    EXPECT_EQ(diagnosis.reason.find('\n'), std::string::npos) << why;
}

TEST(DiscoveryDiagnosis, NamesTheStepThatStoppedDiscovery) {
    // Each row breaks a single thing, so the words it expects can be traced to that break. Symbol
    // rows change what the host can look up, expression rows make a sizeof fail, and image rows
    // change values in target memory.
    struct Case {
        const char* why;
        std::function<void(KernelWorld&)> breakIt;
        std::vector<std::string> words;
    } cases[] = {
        {"no configuration table",
         [](KernelWorld& w) { w.target.Symbols().RemoveSymbol("_kernel_cnstbl"); },
         {"the symbol table has no _kernel_cnstbl"}},
        {"no version pointer",
         [](KernelWorld& w) { w.target.Symbols().RemoveSymbol("_kernel_version"); },
         {"has no _kernel_version"}},
        {"no version record",
         [](KernelWorld& w) { w.target.Symbols().RemoveSymbol("_kernel_ver"); },
         {"has no _kernel_ver"}},
        {"version record at 0",
         [](KernelWorld& w) { w.target.Symbols().AddSymbol("_kernel_ver", 0, 16); },
         {"_kernel_ver is at address 0"}},
        {"version pointer elsewhere",
         [](KernelWorld& w) { w.image.SetVersionPointer(0x1234); },
         {"_kernel_version holds 0x00001234, not the address of _kernel_ver (0x"}},
        {"the ID width",
         [](KernelWorld& w) { w.target.FailExpression("sizeof (_kernel_cnstbl.id_max)"); },
         {"sizeof (_kernel_cnstbl.id_max) cannot be evaluated"}},
        {"a structure's size",
         [](KernelWorld& w) { w.target.FailExpression("sizeof (_kernel_systbl)"); },
         {"sizeof (_kernel_systbl) cannot be evaluated"}},
        {"a task member",
         [](KernelWorld& w) { w.target.Symbols().RenameMember(w.image.TcbStruct(), "wobjid", "wait_on"); },
         {"_kernel_tcb has no member 'wobjid'"}},
        {"a configuration member",
         [](KernelWorld& w) { w.target.Symbols().RenameMember(w.image.CnstblStruct(), "tick", "ticks"); },
         {"_kernel_cnstbl has no member 'tick'"}},
        {"a system member (the first of its structure)",
         [](KernelWorld& w) { w.target.Symbols().RenameMember(w.image.SystblStruct(), "pri", "prio"); },
         {"_kernel_systbl has no member 'pri'"}},
        {"an untyped table",
         [](KernelWorld& w) {
             // The address is read before the symbol is added again, so the table stays where it
             // was and only its type is lost. The failure is then about the missing type and not
             // about a wrong address.
             uint32_t address = w.SymbolAddress(kTcb);
             w.target.Symbols().AddSymbol(kTcb, address, 64);
         },
         {"_kernel_tcb has no type in the debug information"}},
        {"a table whose type has no members",
         [](KernelWorld& w) { w.target.Symbols().SetKind(w.image.TcbArray(), symrec::kKindScalar); },
         {"the type of _kernel_tcb is no structure with members"}},
        {"a tick of 0", [](KernelWorld& w) { w.image.SetTickWord(0); }, {"tick", "reads 0"}},
        {"a kind without its table",
         [](KernelWorld& w) { w.target.Symbols().RemoveSymbol("_kernel_mbx"); },
         {"the attribute table lists mailboxes, but sizeof (_kernel_mbx) cannot be evaluated",
          "the symbol table has no _kernel_mbx"}},
    };
    for (const Case& c : cases) {
        Broken broken(c.breakIt);
        Diagnosis diagnosis = broken.Explain(nullptr);
        ExpectWords(diagnosis, c.words, c.why);
        // Without facts there is no file to compare with, so even a tick of 0 does not count as a
        // start-up still under way. With a live target and the file's memory, the same break does,
        // as a later test shows.
        EXPECT_FALSE(diagnosis.waitingCanHelp) << c.why;
    }
}

TEST(DiscoveryDiagnosis, TheProgramsFileGivesAHint) {
    // Two breaks serve all the rows here. Since the break repeats, the difference in the expected
    // words comes from the facts alone.
    auto removeVer = [](KernelWorld& w) { w.target.Symbols().RemoveSymbol("_kernel_ver"); };
    auto untypedTcb = [](KernelWorld& w) { w.target.Symbols().AddSymbol(kTcb, w.SymbolAddress(kTcb), 64); };
    ProgramFacts plain;
    plain.file = "fw.elf";
    plain.hasDwarf = true;
    // Each variant is a copy of `plain` with one fact changed. With _kernel_ver gone from the
    // symbols, listing it among the DWARF variables turns "does not define it" into "linker
    // removed it".
    ProgramFacts inDwarf = plain;
    inDwarf.dwarfVariables = {"_kernel_ver"};
    ProgramFacts noDwarf = plain;
    noDwarf.hasDwarf = false;
    ProgramFacts split = plain;
    split.splitDwarf = true;
    ProgramFacts typeUnits = plain;
    typeUnits.typeUnits = true;
    ProgramFacts minimal = plain;
    minimal.untypedVariables = {kTcb};
    struct Case {
        const char* why;
        std::function<void(KernelWorld&)> breakIt;
        const ProgramFacts* facts;
        std::vector<std::string> words;
    } cases[] = {
        {"removed by the linker", removeVer, &inDwarf, {"linker removed it", "-Wl,--undefined=_kernel_ver"}},
        {"never defined", removeVer, &plain, {"'fw.elf' does not define it"}},
        {"no DWARF", untypedTcb, &noDwarf, {"'fw.elf' has no DWARF debug information: build with -g"}},
        {"split DWARF", untypedTcb, &split, {".dwo files (-gsplit-dwarf), which are not read"}},
        {"type units", untypedTcb, &typeUnits, {"type units (-fdebug-types-section), which are not read"}},
        {"-g1", untypedTcb, &minimal, {"describes _kernel_tcb without its type, as -g1 builds it"}},
    };
    for (const Case& c : cases) {
        Broken broken(c.breakIt);
        ExpectWords(broken.Explain(c.facts), c.words, c.why);
    }
}

// A live target whose memory differs from the program's file: zeros where the
// file has values are a start-up that has not run yet, other values another
// program; a file's own value changed is a memory image's doing.
TEST(DiscoveryDiagnosis, ValuesUnlikeTheFileSayWhetherWaitingCanHelp) {
    // Three things decide a row: the value found, whether the target is live, and whether its
    // read-only bytes match the file. A version pointer of 0 means waiting on a live target with
    // matching code, a changed image when the target is not live, and another program when the
    // code differs. A pointer of 0x08001234 points to another program even with matching code.
    struct Case {
        const char* why;
        std::function<void(KernelWorld&)> breakIt;
        bool live;
        std::vector<std::string> words;
        bool waiting;
        bool otherCode = false; // the file's read-only bytes differ from the target's
    } cases[] = {
        {"version pointer not copied yet",
         [](KernelWorld& w) { w.image.SetVersionPointer(0); },
         true,
         {"_kernel_version holds 0x00000000", "not set up yet"},
         true},
        {"tick not set yet",
         [](KernelWorld& w) { w.image.SetTickWord(0); },
         true,
         {"reads 0", "not set up yet"},
         true},
        {"another program",
         [](KernelWorld& w) { w.image.SetVersionPointer(0x08001234); },
         true,
         {"holds 0x08001234", "other values there than 'fw.elf': does it run that program?"},
         false},
        {"an image over the file",
         [](KernelWorld& w) { w.image.SetVersionPointer(0); },
         false,
         {"a --memory image changes it"},
         false},
        {"another program whose RAM reads 0",
         [](KernelWorld& w) { w.image.SetVersionPointer(0); },
         true,
         {"holds 0x00000000", "does it run that program?"},
         false,
         true},
    };
    for (const Case& c : cases) {
        Broken broken(c.breakIt);
        ProgramFacts facts;
        facts.file = "fw.elf";
        facts.hasDwarf = true;
        facts.live = c.live;
        // This points into `broken`, so that object must outlive the diagnosis; both live until
        // the end of the loop body.
        facts.fileMemory = &broken.file;
        const bool otherCode = c.otherCode;
        // The answer is the same for whatever range is asked about, so a row chooses between
        // matching and differing code with one flag. The flag is captured by value, so the
        // function does not depend on the row.
        facts.holdsReadOnlyApartFrom = [otherCode](uint32_t, uint32_t) { return !otherCode; };
        Diagnosis diagnosis = broken.Explain(&facts);
        ExpectWords(diagnosis, c.words, c.why);
        EXPECT_EQ(diagnosis.waitingCanHelp, c.waiting) << c.why;
        // The word "yet" must appear exactly when the flag is set, so the sentence can't promise a
        // change that the flag denies, or the other way round.
        EXPECT_EQ(diagnosis.reason.find("yet") != std::string::npos, c.waiting)
            << c.why << ": " << diagnosis.reason;
    }
}

TEST(DiscoveryDiagnosis, CallsOfNoKnownStepAreStillDescribed) {
    // This kernel is neither filled nor searched; the calls are written by hand to reach cases
    // that a real discovery would not leave. An empty list gets its own sentence.
    KernelWorld world;
    EXPECT_EQ(DiagnoseDiscovery({}, world.target, nullptr).reason, "the plug-in asked the host nothing");
    // These two calls match no step of discovery, so the reason falls back to how many calls were
    // made, 2, and names symbolAt, the last of them.
    std::vector<ServiceCall> odd = {{Service::kMemoryB, {0, 4, 0}, ""},
                                    {Service::kSymbolAt, {0x100, 0, 8}, ""}};
    ExpectWords(DiagnoseDiscovery(odd, world.target, nullptr), {"after 2 host calls", "symbolAt"},
                "odd calls");
}

} // namespace
