// Dumps written and read back: every part survives the file; readelf, a
// second reader, finds the core file's segments and notes; a dump is never
// left half written, and one written from the debugger never replaces a file.
#include "dump_fixture.h"
#include "elf_core.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kReadelf = CORVANE_READELF;
constexpr unsigned kToolLimitMs = 10000;

std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    for (dirent* entry = dir == nullptr ? nullptr : readdir(dir); entry != nullptr; entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return names;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(CoreDumpFile, EveryPartReadsBackAsWritten) {
    CoreDump dump = SampleDump();
    std::vector<uint8_t> bytes = EncodeCoreDump(dump);
    CoreDumpView view;
    std::string error;
    ASSERT_TRUE(DecodeCoreDump(bytes.data(), bytes.size(), view, error)) << error;

    ASSERT_EQ(view.segments.size(), dump.segments.size());
    for (size_t i = 0; i < dump.segments.size(); ++i) {
        const DumpSegment& written = dump.segments[i];
        EXPECT_EQ(view.segments[i].address, written.address);
        ASSERT_EQ(view.segments[i].size, written.bytes.size());
        EXPECT_TRUE(std::equal(written.bytes.begin(), written.bytes.end(), view.segments[i].data)) << i;
    }
    EXPECT_EQ(view.signal, dump.signal);
    ASSERT_EQ(view.registers.size(), dump.registers.size());
    for (size_t i = 0; i < dump.registers.size(); ++i) {
        const DumpRegister& written = dump.registers[i];
        EXPECT_EQ(view.registers[i].name, written.name);
        EXPECT_EQ(view.registers[i].number, written.number) << written.name;
        EXPECT_EQ(view.registers[i].bytes, written.bytes) << written.name;
        EXPECT_EQ(view.registers[i].value, written.value) << written.name;
    }
    ASSERT_EQ(view.description.size(), dump.description.size());
    for (size_t i = 0; i < dump.description.size(); ++i) {
        EXPECT_EQ(view.description[i].name, dump.description[i].name);
        EXPECT_EQ(view.description[i].text, dump.description[i].text);
    }
    EXPECT_EQ(view.program.digest, dump.program.digest);
    EXPECT_EQ(view.program.file, dump.program.file);
}

TEST(CoreDumpFile, ReadelfFindsTheSegmentsTheThreadsAndTheNotes) {
    if (kReadelf.empty()) {
        GTEST_SKIP() << "readelf is not installed";
    }
    std::string path = WriteTemporary("readelf.core", EncodeCoreDump(SampleDump()));
    ChildProcess readelf({kReadelf, "-W", "-h", "-l", "-n", path});
    ASSERT_EQ(readelf.Finish(kToolLimitMs), 0) << readelf.Err();
    const std::string& out = readelf.Out();
    EXPECT_EQ(readelf.Err(), "");
    EXPECT_NE(out.find("CORE (Core file)"), std::string::npos) << out;
    EXPECT_NE(out.find("Machine:                           ARM"), std::string::npos) << out;
    EXPECT_EQ(Count(out, "  LOAD "), 2u) << out;
    EXPECT_NE(out.find("0x20000000 0x20000000 0x00040 0x00040 RW"), std::string::npos) << out;
    EXPECT_NE(out.find("0x00001000 0x00001000 0x00006 0x00006 R "), std::string::npos) << out;
    EXPECT_EQ(Count(out, "NT_PRSTATUS"), 2u) << "a thread each\n" << out;
    EXPECT_EQ(Count(out, "NT_PRPSINFO"), 1u) << out;
    EXPECT_EQ(Count(out, "CORVANE "), 4u) << "registers, two description documents, the program\n" << out;
}

TEST(CoreDumpFile, AFileIsReplacedWholeOrLeftAloneAndNeverHalfWritten) {
    std::string folder = ::testing::TempDir() + "dumps_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string path = folder + "/stop.core";
    CoreDump first = SampleDump();
    CoreDump second = SampleDump();
    second.signal = 2;
    std::string error;
    ASSERT_TRUE(WriteCoreDump(path, first, WriteMode::kReplace, error)) << error;
    ASSERT_TRUE(WriteCoreDump(path, second, WriteMode::kReplace, error)) << error;
    EXPECT_EQ(ReadWhole(path), EncodeCoreDump(second));
    EXPECT_EQ(Files(folder), std::vector<std::string>{"stop.core"}) << "no file left beside it";

    EXPECT_FALSE(WriteCoreDump(path, first, WriteMode::kCreateNew, error));
    EXPECT_NE(error.find("exists already"), std::string::npos) << error;
    EXPECT_EQ(ReadWhole(path), EncodeCoreDump(second)) << "left alone";
    ASSERT_TRUE(WriteCoreDump(folder + "/new.core", first, WriteMode::kCreateNew, error)) << error;
    struct stat status {};
    ASSERT_EQ(stat((folder + "/new.core").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "a dump holds the target's RAM: its owner's alone";

    for (WriteMode mode : {WriteMode::kReplace, WriteMode::kCreateNew}) {
        EXPECT_FALSE(WriteCoreDump(folder + "/missing/stop.core", first, mode, error));
        EXPECT_EQ(error.rfind("cannot write dump '" + folder + "/missing/stop.core': ", 0), 0u) << error;
    }
    CoreDump huge = SampleDump();
    huge.segments.resize(elf_core::kMaxSegments + 1);
    EXPECT_FALSE(WriteCoreDump(folder + "/huge.core", huge, WriteMode::kReplace, error));
    EXPECT_NE(error.find("more memory to save than a dump holds"), std::string::npos) << error;
    std::vector<std::string> left = Files(folder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"new.core", "stop.core"}));
}

} // namespace
