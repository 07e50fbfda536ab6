// send checks, hashes and sends the very same bytes: a firmware file swapped
// under it while it runs can never lend its checks or hash to another file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/sha256.h"
#include "unit/cli/cli_fixture.h"

namespace fw {
namespace {

std::string Sha256Of(const std::string& text) {
    return Sha256Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(CliTest, ASwappedFileNeverPassesAnotherFilesChecks) {
    const std::string clean = Kind5Text(), bad = Kind5WithBadChecksum();
    const std::string cleanCopy = Write("clean.src", clean), badCopy = Write("bad.src", bad);
    const std::string path = Path("swapped.mot");
    const std::string config = Write("s.conf", "");

    // What a clean send stores, for comparison.
    std::filesystem::copy_file(cleanCopy, path);
    const CliRun reference = Cli({"send", path, "--scsi", "--yes", "-q", "--simulate", config, "--record",
                                  Path("reference"), "--no-history"});
    ASSERT_EQ(reference.code, 0) << reference.err;
    const std::string stored = FileText(dir_ / "reference" / "scsi_firmware_id0.bin");
    ASSERT_FALSE(stored.empty());

    // The file at `path` changes every few hundred microseconds, each time whole.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string next = Path("next.tmp");
        for (int i = 0; !stop; ++i) {
            std::filesystem::copy_file(i % 2 ? badCopy : cleanCopy, next,
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::rename(next, path);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    int sent = 0;
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(run);
        const std::string record = Path("rec" + std::to_string(run));
        const CliRun send = Cli({"send", path, "--scsi", "--yes", "--json", "--simulate", config, "--record",
                                 record, "--history", Path("history.jsonl")});
        if (send.code == 3) continue;  // the bad file, refused before anything was sent
        ASSERT_EQ(send.code, 0) << send.err;
        ++sent;
        // Only the clean file may go out, and its hash is what the history keeps.
        EXPECT_EQ(FileText(std::filesystem::path(record) / "scsi_firmware_id0.bin"), stored);
        const auto lines = JsonLines(send.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front()["summary"]["file"]["sha256"], Sha256Of(clean));
    }
    stop = true;
    swapper.join();
    for (const auto& entry : JsonLines(Read("history.jsonl"))) {
        if (entry.contains("completes")) continue;  // a completion line carries no hash
        EXPECT_EQ(entry["file"]["sha256"], Sha256Of(clean));
    }
    EXPECT_GT(sent, 0);
}

}  // namespace
}  // namespace fw
