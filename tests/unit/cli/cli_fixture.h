// What the command line's tests share: sample images, a private folder, and a run with captured streams (all platforms).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_main.h"
#include "support/sample_images.h"
#include "support/srec_text.h"

namespace fw {

using test::Bytes;
using test::DataLine;
using test::kEndLine;
using test::kHeaderLine;
using test::Kind4Records;
using test::Kind4Text;
using test::Kind5Text;
using test::Kind5WithBadChecksum;
using test::Kind6Text;
using test::TextRecords;

// A machine without an ASPI manager and whose serial ports are all held.
class NoLibrary final : public AspiLoader {
public:
    // The entry points stay untouched, so nothing may be called through them after this result.
    LoadResult Load(AspiEntryPoints&) override { return LoadResult::NoLibrary; }
    void Unload() override {}
};

// Open fails first; Read and Write return -1 as well, so code that goes on after a failed Open
// gets errors and not data.
class HeldPort final : public SerialPortDevice {
public:
    bool Open(const char*) override { return false; }
    int Read(uint8_t*, size_t) override { return -1; }
    int Write(const uint8_t*, size_t) override { return -1; }
    void PurgeReceive() override {}
    void Close() override {}
};

// The two streams are kept apart because tests check which of them a message went to, and often
// that the other stayed empty.
struct CliRun {
    int code;
    std::string out;
    std::string err;
};

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every line of `text` that parses as JSON.
inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // With exceptions turned off by the last argument, a line that is not JSON comes back as a
        // discarded value and is skipped. A size check on the result therefore does not notice
        // stray plain text.
        auto value = nlohmann::json::parse(line, nullptr, false);
        if (!value.is_discarded()) lines.push_back(value);
    }
    return lines;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter starts at 0 in each process, so a folder name can recur from one run to the
        // next; the remove_all below clears what an earlier run left there.
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("fwcli_" + std::string(info->name()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // Both factories build a new stub on each call. Tests that need a scanner to answer pass
        // --simulate with a configuration file.
        platform_.makeAspiLoader = [] { return std::make_unique<NoLibrary>(); };
        platform_.makeSerialPort = [] { return std::make_unique<HeldPort>(); };
        platform_.historyPath = Path("history.jsonl");
        platform_.hostName = "line-3";
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string Write(const std::string& name, const std::string& content) {
        const auto path = dir_ / name;
        // Binary mode keeps line ends exactly as given, which the bare LF tests depend on. The
        // temporary stream closes at the end of this statement, so the file is complete before its
        // path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    std::string Read(const std::string& name) const {
        // A file that cannot be opened reads as an empty string, not as an error.
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    CliRun Cli(const std::vector<std::string>& words, bool terminal = false) const {
        std::ostringstream out, err;
        const int code = RunCli(words, out, err, terminal, platform_);
        return {code, out.str(), err.str()};
    }

    // A run whose standard input is a terminal on which the user types `typed`.
    CliRun CliTyping(const std::vector<std::string>& words, const std::string& typed) {
        std::istringstream in(typed);
        // The run gets a copy because the input pointer refers to a local stream; left in
        // platform_, it would dangle after this call.
        CliPlatform platform = platform_;
        platform.in = &in;
        platform.inputTerminal = true;
        std::ostringstream out, err;
        const int code = RunCli(words, out, err, true, platform);
        return {code, out.str(), err.str()};
    }

    std::filesystem::path dir_;
    CliPlatform platform_;
};

}  // namespace fw
