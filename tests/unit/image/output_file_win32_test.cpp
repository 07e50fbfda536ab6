// The output writer and the input opener with the Win32 file functions: devices and
// folders refused, the input never replaced, attributes kept, nothing left behind
// (Windows build; run under Wine here).
#include <gtest/gtest.h>

#include <windows.h>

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

// Each test gets an empty folder, which makes the plain count of entries enough to find a leftover
// temporary file. The stop request is cleared on both sides of a test because it outlasts the
// writer it stopped.
class OutputFileWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::FreshTestFolder("fw_output_");
        ClearInterrupt();
    }
    void TearDown() override {
        ClearInterrupt();
        // Takes special attributes off before the folder is removed. In tests without an out.sum
        // the call fails, and the result is ignored.
        SetFileAttributesA((dir / "out.sum").string().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(dir);
    }
    size_t Entries() const {
        // Counts files and folders alike, but only at the top level.
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    fs::path dir;
};

TEST_F(OutputFileWin32, DevicesFoldersAndTheInputAreRefusedBeforeAnythingIsWritten) {
    const std::string input = (dir / "in.mot").string();
    std::ofstream(input) << "S0";
    fs::create_directory(dir / "folder");
    struct Case {
        std::string target;
        const char* reason;
    };
    // The last two cases name the same existing file in different case, so comparing the paths as
    // text would not be enough to find the input in the second one.
    const Case cases[] = {
        {"NUL", "not a regular file (a character device)"},
        {(dir / "folder").string(), "not a regular file (a folder)"},
        {input, "the same file as the input"},
        {(dir / "IN.MOT").string(), "the same file as the input"},  // another spelling, one file
    };
    for (const Case& c : cases) {
        std::string error;
        // The input path goes along as the last argument; the writer can only recognise the input
        // as its target if it is told.
        EXPECT_FALSE(WriteOutputFile(c.target, Data("new"), 3, error, input)) << c.target;
        // Searches for the reason inside the message, so other text may stand around it.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.target << ": " << error;
    }
    EXPECT_EQ(ReadAll(input), "S0");
    EXPECT_EQ(Entries(), 2u);  // in.mot and the folder: no temporary file left
}

TEST_F(OutputFileWin32, AReplacedFileKeepsItsAttributes) {
    const std::string target = (dir / "out.sum").string();
    std::ofstream(target) << "old";
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    // Read back because not every file system stores the hidden attribute; without it there is
    // nothing to keep and the test is skipped.
    const DWORD before = GetFileAttributesA(target.c_str());
    if ((before & FILE_ATTRIBUTE_HIDDEN) == 0) GTEST_SKIP() << "this file system keeps no hidden attribute";
    std::string error;
    ASSERT_TRUE(WriteOutputFile(target, Data("new"), 3, error)) << error;
    EXPECT_EQ(ReadAll(target), "new");
    // Only the hidden bit is compared. A new file renamed over the old one would not have it
    // unless the writer carried it over.
    EXPECT_NE(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    // The target alone: the temporary file has taken its place.
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFileWin32, AStopRequestInTheMiddleLeavesTheTargetAndNoTemporaryFile) {
    const std::string target = (dir / "out.sum").string();
    std::ofstream(target) << "old";
    OutputFile file;
    ASSERT_TRUE(file.Create(target)) << file.Error();
    ASSERT_TRUE(file.Write(Data("first"), 5));
    // The old target and the temporary file beside it.
    EXPECT_EQ(Entries(), 2u);
    RequestInterrupt(2);
    EXPECT_FALSE(file.Write(Data("second"), 6));
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(ReadAll(target), "old");
    // The writer is still in scope here, so the cleanup does not wait for its destructor.
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFileWin32, DevicesAreNoInputs) {
    InputFile nul;
    EXPECT_FALSE(nul.Open("NUL"));
    EXPECT_EQ(nul.Error(), "not a regular file (a character device)");
    // The console may not even open without one; either way it is no input.
    InputFile console;
    // Only the refusal is checked, not its reason, because that depends on whether a console is
    // there.
    EXPECT_FALSE(console.Open("CON")) << console.Error();
}

}  // namespace
}  // namespace fw
