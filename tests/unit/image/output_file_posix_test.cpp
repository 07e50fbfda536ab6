// The output writer and the input opener on POSIX file systems: a stop request in
// the middle of a write, the image dump's planted link, exclusive temporary names,
// inputs that would block (Linux).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/interrupt.h"
#include "image/file_io.h"
#include "image/output_file.h"
#include "support/test_files.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

using test::Data;
using test::ReadAll;

// The stop request lives outside the OutputFile objects, so it would reach into the next test. It
// is cleared before each test and again after it.
class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::FreshTestFolder("fw_output_");
        ClearInterrupt();
    }
    void TearDown() override {
        ClearInterrupt();
        fs::remove_all(dir);
    }
    // Everything in the folder but the names given.
    std::vector<std::string> Others(const std::vector<std::string>& expected) const {
        std::vector<std::string> others;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            // Matches the full file name, so a temporary file counts as another entry even if its
            // name begins with that of the target.
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
        }
        return others;
    }

    fs::path dir;
};

TEST_F(OutputFileTest, AStopRequestInTheMiddleDiscardsTheNewFile) {
    const fs::path target = dir / "out.sum";
    // The stream is a temporary object, closed at the end of this statement, so the old content is
    // on disk before the writer starts.
    std::ofstream(target) << "old";
    OutputFile file;
    ASSERT_TRUE(file.Create(target.string()));
    ASSERT_TRUE(file.Write(Data("first half "), 11));
    EXPECT_EQ(Others({"out.sum"}).size(), 1u);  // the temporary file, beside the target
    RequestInterrupt(2);
    // The request is noticed at the next write, which fails although the disk would take the data.
    EXPECT_FALSE(file.Write(Data("second half"), 11));
    // A failed write is final: a commit after it must not put the half-written file in place of
    // the old one.
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(ReadAll(target), "old");
    // Checked while the writer still exists, so the temporary file was removed by the failed calls
    // and not by the destructor.
    EXPECT_EQ(Others({"out.sum"}), std::vector<std::string>{});
    EXPECT_EQ(file.Error(), "stopped before it was complete");
}

TEST_F(OutputFileTest, AStopRequestBeforehandCreatesNothing) {
    RequestInterrupt(15);
    std::string error;
    EXPECT_FALSE(WriteOutputFile((dir / "out.sum").string(), Data("x"), 1, error));
    // The list of expected names is empty, so a temporary file left in the folder would fail this
    // too.
    EXPECT_EQ(Others({}), std::vector<std::string>{});
}

TEST_F(OutputFileTest, TwoWritersOfOneTargetEachHaveTheirOwnTemporaryFile) {
    const fs::path target = dir / "out.sum";
    OutputFile a, b;
    ASSERT_TRUE(a.Create(target.string()));
    ASSERT_TRUE(b.Create(target.string()));
    ASSERT_TRUE(a.Write(Data("from a"), 6));
    ASSERT_TRUE(b.Write(Data("from b"), 6));
    // The target does not exist yet, so the two entries are the two temporary files. With a shared
    // name there would be one, and the writers would mix their data.
    EXPECT_EQ(Others({}).size(), 2u);
    ASSERT_TRUE(a.Commit());
    ASSERT_TRUE(b.Commit());
    // The last commit wins, and its content is complete and not mixed with that of the first.
    EXPECT_EQ(ReadAll(target), "from b");
    EXPECT_EQ(Others({"out.sum"}), std::vector<std::string>{});
}

TEST_F(OutputFileTest, ANewFileGetsTheModeTheUmaskAllows) {
    // The mask belongs to the whole process. It is put back right after the write and before the
    // first ASSERT, which could otherwise leave the test with the mask still changed.
    const mode_t old = umask(027);
    std::string error;
    const bool written = WriteOutputFile((dir / "new.sum").string(), Data("x"), 1, error);
    umask(old);
    ASSERT_TRUE(written) << error;
    struct stat st {};
    ASSERT_EQ(stat((dir / "new.sum").c_str(), &st), 0);
    // 0666 without the bits of 027 leaves 0640. A file that kept an owner-only mode of 0600 would
    // fail here. The 0777 takes the file type bits out of st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The dump's name is fixed and its folder shared: whatever is planted there is
// replaced by a file of our own, never followed.
TEST_F(OutputFileTest, TheDumpReplacesALinkPlantedAtItsName) {
    const char* before = std::getenv("TMPDIR");
    // Copied because the pointer from getenv may no longer be valid after setenv. Later the
    // pointer is only tested for null, to tell an unset variable from an empty one.
    const std::string saved = before ? before : "";
    setenv("TMPDIR", dir.c_str(), 1);
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, dir / "fwl1.TMP");
    const std::vector<uint8_t> image(0x70000, 0xA5);
    const bool written = WriteTempDump(image.data(), image.size());
    // Has to come before TMPDIR is put back, since the path follows that variable.
    EXPECT_EQ(TempDumpPath(), (dir / "fwl1.TMP").string());
    if (before) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");

    EXPECT_TRUE(written);
    // Writing through the link would have replaced this text with the image.
    EXPECT_EQ(ReadAll(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(dir / "fwl1.TMP"));
    EXPECT_EQ(fs::file_size(dir / "fwl1.TMP"), 0x70000u);
    EXPECT_EQ(Others({"victim", "fwl1.TMP"}), std::vector<std::string>{});
}

// Inputs that would block or never end are refused at once with the reason.
TEST_F(OutputFileTest, InputsThatAreNoRegularFilesAreRefused) {
    // Opening a FIFO for reading normally waits for a writer. None exists here, so an opener that
    // waited would hang the test.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {(dir / "fifo").string(), "not a regular file (a FIFO)"},
        {"/dev/zero", "not a regular file (a character device)"},
        {dir.string(), "not a regular file (a folder)"},
        {(dir / "missing").string(), "No such file or directory"},
    };
    // Each path goes through InputFile and through ReadRegularFile, and both have to give the same
    // reason.
    for (const Case& c : cases) {
        InputFile file;
        EXPECT_FALSE(file.Open(c.path)) << c.path;
        EXPECT_EQ(file.Error(), c.reason) << c.path;
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(ReadRegularFile(c.path, 1024, bytes, error)) << c.path;
        EXPECT_EQ(error, c.reason);
    }
    // One byte over the limit used first. The limit itself is still allowed: 1025 bytes are
    // refused with 1024 and read in full with 1025.
    std::ofstream(dir / "big") << std::string(1025, 'b');
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(ReadRegularFile((dir / "big").string(), 1024, bytes, error));
    EXPECT_EQ(error, "longer than 1024 bytes");
    EXPECT_TRUE(ReadRegularFile((dir / "big").string(), 1025, bytes, error)) << error;
    EXPECT_EQ(bytes.size(), 1025u);
}

}  // namespace
}  // namespace fw
