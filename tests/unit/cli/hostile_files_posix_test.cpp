// fwload-cli as a process against what a hostile or careless user hands it: devices,
// FIFOs, folders, links, its own input as output, a full disk, stop signals (Linux).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/sample_images.h"
#include "support/serial_peer_process_posix.h"
#include "unit/cli/child_process_posix.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

// A kind 5 image (the default simulated scanner's family) of a few KiB, and a
// kind 4 image (one the serial link takes).
std::string Kind5Text() { return test::Kind5Text("1.23", 2048); }
std::string Kind4Text() { return test::Kind4Text(); }

using test::BuildFolder;
using test::Line;
using test::LineOf;
using test::ChildSetup;
using test::Ran;
using test::ReadAll;
using test::Start;
using test::Wait;
using test::WaitForText;
using test::WriteText;

// Names in `dir` that a writer left behind (its temporary files).
std::vector<std::string> Leftovers(const fs::path& dir) {
    std::vector<std::string> names;
    // The walk goes into subfolders, so a temporary file left in real/ or rec/ is found as well.
    // Symbolic links to folders are not followed, which is the iterator's default.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 can match at the very start alone, so this is a prefix test:
        // ".fwout-12" counts, "a.fwout-12" does not. The full path is kept so that a failed
        // comparison shows where the file lies.
        if (name.rfind(".fwout-", 0) == 0) names.push_back(entry.path().string());
    }
    return names;
}

// Writes `path` until the file system holding it is full.
void FillUp(const fs::path& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(4096, 'f');
    // A short write still returns more than 0 and the loop goes on; the end is the first write
    // that stores nothing, normally -1 with ENOSPC. The loop has no limit of its own, so call this
    // on a small file system such as the 64 KiB tmpfs of the cases marked needsTmpfs.
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
}

// Uses lstat, so a symbolic link is judged as a link and not as what it points to. A path that
// does not exist gives false, which makes a deleted node fail the check just like a replaced one.
bool IsType(const fs::path& path, mode_t type) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// One run of the program and what it must lead to. The entries in Cases() fill the members by
// position, so a new member belongs at the end with a default, as needsTmpfs has, or each entry
// must be changed. The functions are called long after Cases() has returned and must own whatever
// they capture.
struct Case {
    const char* name;
    // Prepares the files in the folder and gives the arguments after the program.
    std::function<std::vector<std::string>(const fs::path& dir)> prepare;
    // The first value is a file size limit in bytes and the second a signal, as the entries use
    // them: {1024, 0} limits the output, {0, SIGINT} stops the program, {} does neither.
    ChildSetup setup;
    int status;
    // Each part must occur somewhere in the error output, in no set order. An empty list demands
    // nothing, so a case expected to succeed is not failed for what it prints there.
    std::vector<std::string> errHas;
    // What must hold afterwards.
    std::function<void(const fs::path& dir)> check;
    bool needsTmpfs = false;  // the folder is a small file system of its own
};

// GoogleTest finds this through the namespace of Case when it prints a parameter. Without it the
// report would show the raw bytes of the structure.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Does not begin with "S2", so a check of the first two characters can tell a rewritten output
// from an untouched one.
const std::string kOld = "old content\n";

std::vector<Case> Cases() {
    // Writes the same bytes to the same name at each call, so a case may call it twice and still
    // have one intact input.
    const auto good = [](const fs::path& dir) {
        WriteText(dir / "good.mot", Kind5Text());
        return (dir / "good.mot").string();
    };
    const auto oldOut = [](const fs::path& dir) {
        WriteText(dir / "out.sum", kOld);
        return (dir / "out.sum").string();
    };
    // Compares the whole content, so an output that was cut short, emptied or partly overwritten
    // fails too.
    const auto oldKept = [](const fs::path& dir) { EXPECT_EQ(ReadAll(dir / "out.sum"), kOld); };
    // The expected status is 128 plus the signal number, as shells report it: SIGINT is 2 and
    // gives 130, SIGTERM 15 gives 143, SIGHUP 1 gives 129. The inner function copies good and
    // oldOut with [=], because both are locals of Cases() and are gone when the test calls it.
    const auto stopped = [&](int signal, int status, const char* name) {
        return Case{name,
                    [=](const fs::path& dir) {
                        return std::vector<std::string>{"convert", good(dir), oldOut(dir)};
                    },
                    {0, signal},
                    status,
                    {std::string("stopped by ") + name + " while writing", "out.sum"},
                    oldKept};
    };
    return {
        {"device_node_as_output",
         [=](const fs::path& dir) {
             // Device 1,3 is the Linux null device, made here under a name of its own so that a
             // mistaken replacement hits this node and not /dev/null. Creating it needs root
             // rights; without them this expectation fails the case.
             EXPECT_EQ(mknod((dir / "mynull").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             return std::vector<std::string>{"convert", good(dir), (dir / "mynull").string()};
         },
         {}, 1, {"File write failed!!", "not a regular file (a character device)"},
         [](const fs::path& dir) { EXPECT_TRUE(IsType(dir / "mynull", S_IFCHR)); }},
        {"fifo_as_output",
         [=](const fs::path& dir) {
             // Opening a FIFO for writing normally waits for a reader, and there is none here. A
             // program that opened it before looking at its type would hang, which the test sees
             // as a time-out.
             EXPECT_EQ(mkfifo((dir / "f").c_str(), 0644), 0);
             return std::vector<std::string>{"convert", good(dir), (dir / "f").string()};
         },
         {}, 1, {"not a regular file (a FIFO)"},
         [](const fs::path& dir) { EXPECT_TRUE(IsType(dir / "f", S_IFIFO)); }},
        {"folder_as_output",
         [=](const fs::path& dir) {
             // Starts empty, so the check afterwards notices anything written into the folder,
             // under whatever name.
             fs::create_directory(dir / "d");
             return std::vector<std::string>{"convert", good(dir), (dir / "d").string()};
         },
         {}, 1, {"not a regular file (a folder)"},
         [](const fs::path& dir) { EXPECT_TRUE(fs::is_empty(dir / "d")); }},
        {"standard_output_as_output",
         [=](const fs::path& dir) { return std::vector<std::string>{"convert", good(dir), "/dev/stdout"}; },
         {}, 1, {"File write failed!!", "/dev/stdout: a stream of this process"}, nullptr},
        {"symbolic_link_replaces_its_target",
         [=](const fs::path& dir) {
             fs::create_directory(dir / "real");
             WriteText(dir / "real" / "a.sum", kOld);
             // The target is relative and is resolved from the folder of the link, so it leads to
             // dir/real/a.sum whatever the working folder is.
             fs::create_symlink("real/a.sum", dir / "link.sum");
             return std::vector<std::string>{"convert", good(dir), (dir / "link.sum").string()};
         },
         {}, 0, {},
         [](const fs::path& dir) {
             // Both halves are needed: renaming a finished file over the link would give the right
             // content but turn link.sum into a regular file and leave real/a.sum old.
             EXPECT_TRUE(fs::is_symlink(dir / "link.sum"));
             EXPECT_EQ(ReadAll(dir / "real" / "a.sum").substr(0, 2), "S2");
         }},
        {"mode_owner_and_group_kept",
         [=](const fs::path& dir) {
             const std::string out = oldOut(dir);
             EXPECT_EQ(chown(out.c_str(), getuid(), 65534), 0);  // root: any group will do
             EXPECT_EQ(chmod(out.c_str(), 0640), 0);
             return std::vector<std::string>{"convert", good(dir), out};
         },
         {}, 0, {},
         [](const fs::path& dir) {
             struct stat st {};
             ASSERT_EQ(stat((dir / "out.sum").c_str(), &st), 0);
             // The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and
             // drops the file type that st_mode also holds.
             EXPECT_EQ(st.st_mode & 07777, 0640u);
             EXPECT_EQ(st.st_gid, 65534u);
             EXPECT_EQ(st.st_uid, getuid());
             // Shows that the file really was rewritten. Without this, a program that did nothing
             // would pass the three checks above.
             EXPECT_EQ(ReadAll(dir / "out.sum").substr(0, 2), "S2");
         }},
        {"output_is_the_input",
         [=](const fs::path& dir) {
             const std::string in = good(dir);
             return std::vector<std::string>{"convert", in, in};
         },
         {}, 1, {"the same file as the input"},
         [](const fs::path& dir) { EXPECT_EQ(ReadAll(dir / "good.mot"), Kind5Text()); }},
        {"output_is_a_hard_link_of_the_input",
         [=](const fs::path& dir) {
             const std::string in = good(dir);
             // The two names differ but share one inode, so comparing paths is not enough to
             // notice that input and output are one file.
             fs::create_hard_link(in, dir / "b.sum");
             return std::vector<std::string>{"convert", in, (dir / "b.sum").string()};
         },
         {}, 1, {"the same file as the input"},
         [](const fs::path& dir) { EXPECT_EQ(ReadAll(dir / "b.sum"), Kind5Text()); }},
        {"dump_onto_its_input",
         [=](const fs::path& dir) {
             const std::string in = good(dir);
             return std::vector<std::string>{"info", in, "--dump", in};
         },
         {}, 1, {"the same file as the input"},
         [](const fs::path& dir) { EXPECT_EQ(ReadAll(dir / "good.mot"), Kind5Text()); }},
        {"fifo_as_firmware",
         [](const fs::path& dir) {
             // Opening a FIFO for reading normally waits for a writer. The refusal has to come
             // from the file's type, before any open or read that could block.
             EXPECT_EQ(mkfifo((dir / "f").c_str(), 0644), 0);
             return std::vector<std::string>{"info", (dir / "f").string()};
         },
         {}, 3, {"File Open failed!!", "f: not a regular file (a FIFO)"}, nullptr},
        {"folder_as_firmware",
         [](const fs::path& dir) { return std::vector<std::string>{"info", dir.string()}; },
         {}, 3, {"File Open failed!!", "not a regular file (a folder)"}, nullptr},
        {"empty_firmware",
         [](const fs::path& dir) {
             WriteText(dir / "e.mot", "");
             return std::vector<std::string>{"info", (dir / "e.mot").string()};
         },
         {}, 3, {"e.mot: Short of Memory!! (the file is empty)"}, nullptr},
        {"fifo_as_configuration",
         [=](const fs::path& dir) {
             EXPECT_EQ(mkfifo((dir / "c").c_str(), 0644), 0);
             return std::vector<std::string>{"send", good(dir), "--yes", "--scsi", "--simulate", (dir / "c").string()};
         },
         {}, 3, {"not a regular file (a FIFO)"}, nullptr},
        {"dev_zero_as_configuration",
         [=](const fs::path& dir) {
             // Reading /dev/zero has no end, so a program that first reads the whole configuration
             // and then judges it would not come back.
             return std::vector<std::string>{"send", good(dir), "--yes", "--scsi", "--simulate", "/dev/zero"};
         },
         {}, 3, {"/dev/zero", "not a regular file (a character device)"}, nullptr},
        {"folder_as_configuration",
         [=](const fs::path& dir) {
             return std::vector<std::string>{"send", good(dir), "--yes", "--scsi", "--simulate", dir.string()};
         },
         {}, 3, {"not a regular file (a folder)"}, nullptr},
        {"oversized_configuration",
         [=](const fs::path& dir) {
             // 1024 * 1024 + 1 is 1048577 bytes, one more than the limit of 1048576 named in the
             // message, so this tests the edge itself.
             WriteText(dir / "big.conf", std::string(1024 * 1024 + 1, '#'));
             return std::vector<std::string>{"send", good(dir), "--yes", "--scsi", "--simulate", (dir / "big.conf").string()};
         },
         {}, 3, {"longer than 1048576 bytes"}, nullptr},
        {"missing_configuration",
         [=](const fs::path& dir) {
             return std::vector<std::string>{"list", "--simulate", (dir / "missing.conf").string()};
         },
         {}, 3, {"missing.conf: No such file or directory"}, nullptr},
        {"configuration_that_does_not_parse",
         [=](const fs::path& dir) {
             WriteText(dir / "bad.conf", "adapters = many\n");
             return std::vector<std::string>{"list", "--simulate", (dir / "bad.conf").string()};
         },
         {}, 3, {"bad.conf: line 1"}, nullptr},
        {"device_dev_null",
         [=](const fs::path& dir) {
             WriteText(dir / "c.conf", "");
             return std::vector<std::string>{"send", good(dir), "--yes", "--scsi", "--simulate",
                                             (dir / "c.conf").string(), "--device", "/dev/null"};
         },
         {}, 2, {"/dev/null: a character device of another driver, not a SCSI generic (sg) node"}, nullptr},
        {"device_folder_in_dev",
         [](const fs::path&) {
             return std::vector<std::string>{"about", "--scsi", "--device", "/dev/"};
         },
         {}, 2, {"/dev/: a folder, not a SCSI generic (sg) node"}, nullptr},
        {"device_regular_file",
         [=](const fs::path& dir) {
             return std::vector<std::string>{"send", good(dir), "--yes", "--scsi", "--device", good(dir)};
         },
         {}, 2, {"--device takes ADAPTER:TARGET"}, nullptr},
        {"fifo_as_history_of_a_send",
         [=](const fs::path& dir) {
             EXPECT_EQ(mkfifo((dir / "h").c_str(), 0644), 0);
             // The configuration is a good one, so the refusal can be put down to the history. The
             // check on rec then shows that it came before any firmware was stored, not after the
             // scanner had been written.
             WriteText(dir / "c.conf", "");
             return std::vector<std::string>{"send", good(dir), "--yes", "--scsi", "--simulate",
                                             (dir / "c.conf").string(), "--record", (dir / "rec").string(),
                                             "--history", (dir / "h").string()};
         },
         {}, 3, {"h: not a regular file (a FIFO)"},
         [](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "rec" / "scsi_firmware_id0.bin")); }},
        {"fifo_as_history",
         [=](const fs::path& dir) {
             EXPECT_EQ(mkfifo((dir / "h").c_str(), 0644), 0);
             return std::vector<std::string>{"history", "--history", (dir / "h").string()};
         },
         {}, 3, {"h: not a regular file (a FIFO)"}, nullptr},
        {"folder_as_history",
         [=](const fs::path& dir) { return std::vector<std::string>{"history", "--history", dir.string()}; },
         {}, 3, {"not a regular file (a folder)"}, nullptr},
        {"device_as_history",
         [=](const fs::path&) { return std::vector<std::string>{"history", "--history", "/dev/zero"}; },
         {}, 3, {"/dev/zero: not a regular file (a character device)"}, nullptr},
        {"octal_looking_configuration_numbers_are_decimal",
         [=](const fs::path& dir) {
             // Both numbers tell the bases apart: 08 has no octal reading, as 8 is not an octal
             // digit, and 010 would be 8 in octal but is 10 in decimal.
             WriteText(dir / "c.conf", "adapters = 08\ncommit_delay_ms = 010\n");
             return std::vector<std::string>{"send", good(dir), "--yes", "--scsi", "--simulate", (dir / "c.conf").string()};
         },
         {}, 0, {}, nullptr},
        stopped(SIGINT, 130, "SIGINT"),
        stopped(SIGTERM, 143, "SIGTERM"),
        stopped(SIGHUP, 129, "SIGHUP"),
        {"convert_past_the_file_size_limit",
         [=](const fs::path& dir) { return std::vector<std::string>{"convert", good(dir), oldOut(dir)}; },
         {1024, 0}, 1, {"File write failed!!", "out.sum: File too large"}, oldKept},
        {"record_past_the_file_size_limit",
         [=](const fs::path& dir) {
             WriteText(dir / "c.conf", "");
             return std::vector<std::string>{"send", good(dir), "--yes", "--scsi", "--simulate", (dir / "c.conf").string(),
                                             "--record", (dir / "rec").string()};
         },
         {32768, 0}, 1, {"record cannot be written", "scsi_firmware_id0.bin: File too large"},
         [](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "rec" / "scsi_firmware_id0.bin")); }},
        {"convert_onto_a_full_disk",
         [=](const fs::path& dir) {
             const std::string in = good(dir);
             // The input and the old output are written before FillUp, while there is still room
             // for them. With the order turned round they would be cut short, and oldKept would
             // compare against a file that was not whole.
             WriteText(dir / "out.sum", kOld);
             FillUp(dir / "filler");
             return std::vector<std::string>{"convert", in, (dir / "out.sum").string()};
         },
         {}, 1, {"File write failed!!", "out.sum: No space left on device"}, oldKept, true},
        {"record_onto_a_full_disk",
         [=](const fs::path& dir) {
             // Nothing fills the disk beforehand here: the send starts with room to spare and runs
             // out while it is recording. No stored firmware may then be left under its final
             // name.
             WriteText(dir / "c.conf", "");
             return std::vector<std::string>{"send", good(dir), "--yes", "--scsi", "--simulate", (dir / "c.conf").string(),
                                             "--record", (dir / "rec").string()};
         },
         {}, 1, {"record cannot be written", "No space left on device"},
         [](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "rec" / "scsi_firmware_id0.bin")); }, true},
    };
}

// Gives each case a folder of its own. SetUp makes it, and mounts a small file system over it if
// the case asks for one; TearDown undoes both.
class HostileFiles : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // The case name and the process number keep cases and test programs that run at the same
        // time out of each other's folders.
        dir_ = fs::temp_directory_path() / ("fwhostile_" + std::string(GetParam().name) + "_" + std::to_string(getpid()));
        // A folder can remain from an earlier run that broke off and had the same process number;
        // its files would upset the checks and the search for leftovers.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (GetParam().needsTmpfs) {
            // 64 KiB: room for the files, not for a .sum of a kind 4 image or a stored firmware.
            if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") != 0)
                GTEST_SKIP() << "no small tmpfs can be mounted here (needs root): " << strerror(errno);
            // Set after the mount has succeeded. GTEST_SKIP returns from SetUp and the test body
            // is not run, but TearDown still is, and it must not unmount what was not mounted.
            mounted_ = true;
        }
    }
    void TearDown() override {
        // Has to come before the removal, since a folder that is a mount point cannot be deleted.
        // The removal takes an error code so that a failure does not throw out of TearDown.
        if (mounted_) umount(dir_.c_str());
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path dir_;
    bool mounted_ = false;
};

TEST_P(HostileFiles, RefusedOrDoneWithoutDamageOrLeftovers) {
    const Case& c = GetParam();
    const fs::path cli = BuildFolder() / "fwload-cli";
    ASSERT_TRUE(fs::exists(cli)) << cli;
    std::vector<std::string> args = c.prepare(dir_);
    // The program's own path goes in front because prepare gives just the arguments that follow
    // it.
    args.insert(args.begin(), cli.string());
    const Ran ran = Wait(Start(args, c.setup, dir_), dir_);
    // Checked first and ends the test, since the status and messages of a run that hung say
    // nothing about the case.
    ASSERT_FALSE(ran.timedOut) << "fwload-cli hung";
    EXPECT_EQ(ran.status, c.status) << ran.err;
    for (const std::string& part : c.errHas) EXPECT_NE(ran.err.find(part), std::string::npos) << part << "\n" << ran.err;
    if (c.check) c.check(dir_);
    // Holds for successful, refused and stopped runs alike: no temporary file may stay behind,
    // whatever the outcome.
    EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

// The case name becomes the last part of the test's name, so it must be unique and consist of
// letters, digits and underscores. SetUp uses it in the folder name as well.
INSTANTIATE_TEST_SUITE_P(Cases, HostileFiles, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// convert FILE - with standard output appended to FILE itself would grow it.
TEST(OutputOntoItsInput, StandardOutputAppendedToTheInputIsRefused) {
    const fs::path dir = fs::temp_directory_path() / ("fwselfout_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteText(dir / "self.mot", Kind5Text());
    // Opened without O_CREAT or O_TRUNC, so the input stays as written until the program starts.
    // With O_APPEND each write would land at the end, which the comparison with Kind5Text() below
    // would show.
    const int self = open((dir / "self.mot").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(self, 0);
    ChildSetup setup;
    // The child gets this descriptor as its standard output, so the path "-" gives no hint of the
    // file behind it. It stays open here until the child has ended.
    setup.output = self;
    const Ran ran =
        Wait(Start({(BuildFolder() / "fwload-cli").string(), "convert", (dir / "self.mot").string(), "-"}, setup, dir), dir);
    close(self);
    EXPECT_EQ(ran.status, 1) << ran.err;
    EXPECT_NE(ran.err.find("standard output is the same file as the input"), std::string::npos) << ran.err;
    EXPECT_EQ(ReadAll(dir / "self.mot"), Kind5Text());
    fs::remove_all(dir);
}

// A SCSI download to the simulated scanner (each request held 100 ms) stopped after
// a second ends through the download's failure path, without sending on.
TEST(StopSignals, DuringAScsiSendNoFurtherRequestGoesOut) {
    const fs::path cli = BuildFolder() / "fwload-cli";
    const fs::path dir = fs::temp_directory_path() / ("fwstopscsi_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Holding each request for 100 ms makes the download long enough for the signal to arrive in
    // the middle of it.
    WriteText(dir / "slow.conf", "completion_delay_ms = 100\n");
    WriteText(dir / "k5.mot", Kind5Text());
    const pid_t child = Start({cli.string(), "send", (dir / "k5.mot").string(), "--yes", "--scsi", "--simulate",
                               (dir / "slow.conf").string(), "--record", (dir / "rec").string()},
                              {}, dir);
    // Once the blocks are going out, however long the program took to start.
    ASSERT_TRUE(WaitForText(dir / "rec" / "record.txt", "WRITE_BUFFER", 20000));
    // Taken before the signal is sent, so the measured time covers everything from the request to
    // stop to the end of the program.
    const auto sent = std::chrono::steady_clock::now();
    kill(child, SIGTERM);
    const Ran ran = Wait(child, dir);
    ASSERT_FALSE(ran.timedOut) << ran.err;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
    EXPECT_EQ(ran.status, 143) << ran.err;
    EXPECT_NE(ran.err.find("stopped by SIGTERM while talking to the scanner over SCSI"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("Failed."), std::string::npos) << ran.err;
    EXPECT_FALSE(fs::exists(dir / "rec" / "scsi_firmware_id0.bin"));  // nothing was stored
    fs::remove_all(dir);
}

// A paced serial download (19200 baud, about 80 s) stopped after a second: the
// command ends within a few seconds through the download's failure path, and the
// port has its settings back, its exclusive flag cleared and its lock released.
TEST(StopSignals, DuringASerialSendThePortIsLeftAsItWasFound) {
    const fs::path cli = BuildFolder() / "fwload-cli";
    ASSERT_TRUE(fs::exists(test::SerialPeerProgram()) && fs::exists(cli));
    const fs::path dir = fs::temp_directory_path() / ("fwstop_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteText(dir / "paced.conf", "serial_pacing = yes\n");
    WriteText(dir / "k4.mot", Kind4Text());
    const fs::path link = dir / "tty";

    // The open below expects the link to be there as soon as this constructor returns. The one
    // peer serves all three runs.
    test::SerialPeerProcess server(link, dir / "rec", dir / "paced.conf");

    // Held open here the whole time, as a terminal's shell holds its tty.
    const int watcher = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watcher, 0);
    // Taken once, before the first run. All three runs are compared with it, so a change left by
    // the first cannot pass as the normal state for the second.
    const Line before = LineOf(watcher);

    // The runs follow each other on the same port, so the second and third also show that it can
    // be used again after a stopped download.
    for (const auto& [signal, status, name] :
         {std::tuple{SIGINT, 130, "SIGINT"}, std::tuple{SIGTERM, 143, "SIGTERM"}, std::tuple{SIGHUP, 129, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        // One history file per signal, so the text read back below comes from this run alone.
        const fs::path history = dir / (std::string(name) + ".jsonl");
        const pid_t child = Start({cli.string(), "send", (dir / "k4.mot").string(), "--yes", "--serial", link.string(),
                                   "--history", history.string()},
                                  {}, dir);
        // Once this run's data frames are going out, however long the program took to start.
        const std::string framesBefore = ReadAll(dir / "rec" / "record.txt");
        // The peer's record grows over all three runs, so the part read before is cut off.
        // Otherwise an offset=0x00200 from the SIGINT run would end the wait of the SIGTERM run at
        // once. This relies on the record not shrinking: substr throws if it is shorter than
        // framesBefore.
        const auto frames = [&] { return ReadAll(dir / "rec" / "record.txt").substr(framesBefore.size()); };
        // Gives up after 2000 rounds of 10 ms, at least 20 seconds. Offset 0x00200 is 512, past
        // the start of the image, so the transfer is well under way when the signal comes.
        for (int i = 0; i < 2000 && frames().find("offset=0x00200") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int exclusive = 0;
        // The exclusive flag belongs to the terminal and not to one descriptor, so watcher can see
        // what the download has set through its own.
        ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1) << "the download should hold the port";
        const auto sent = std::chrono::steady_clock::now();
        kill(child, signal);
        const Ran ran = Wait(child, dir);
        const auto took = std::chrono::steady_clock::now() - sent;
        ASSERT_FALSE(ran.timedOut) << ran.err;
        // Well below the time the whole download would take, so the program cannot have passed by
        // simply sending to the end.
        EXPECT_LT(took, std::chrono::seconds(8));
        EXPECT_EQ(ran.status, status) << ran.err;
        EXPECT_NE(ran.err.find(std::string("stopped by ") + name + " while talking to the scanner on " + link.string()),
                  std::string::npos)
            << ran.err;
        EXPECT_NE(ran.err.find("Failed."), std::string::npos) << ran.err;
        // The history tells the exit status the program ended with.
        const std::string line = ReadAll(history);
        // The comma in the search text ends the number, so 130 is not found inside a longer one
        // such as 1300.
        EXPECT_NE(line.find("\"code\":" + std::to_string(status) + ","), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("\"result\":\"stopped by ") + name + ": transfer failed\""), std::string::npos)
            << line;

        ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
        EXPECT_TRUE(LineOf(watcher) == before);
        // With LOCK_NB a lock held elsewhere makes this fail at once instead of waiting. Success
        // means that watcher now holds the lock, so it is given back below before the next run
        // needs the port.
        EXPECT_EQ(flock(watcher, LOCK_EX | LOCK_NB), 0) << "the lock was not released";
        flock(watcher, LOCK_UN);
    }
    close(watcher);
    // The peer records into a folder under dir, so it is stopped before dir is removed.
    server.Stop();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace fw
