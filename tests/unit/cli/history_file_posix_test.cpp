// The history file as it is appended to and read: a last line without its line
// feed, entries longer than PIPE_BUF from several processes at once, FIFOs and
// folders, a file larger than the read buffer, completions near and far, a stop (Linux).
#include <gtest/gtest.h>

#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/history.h"
#include "cli/image_report.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

class HistoryFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("fwhistory_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // Every row `history` would show, with the reading's facts.
    std::vector<nlohmann::ordered_json> Rows(const std::string& name, HistoryReading& reading,
                                     const std::function<bool()>& stop = [] { return false; }) const {
        std::vector<nlohmann::ordered_json> rows;
        reading = StreamHistory(Path(name), [&](const nlohmann::ordered_json& e) { rows.push_back(e); }, stop);
        return rows;
    }

    fs::path dir_;
};

nlohmann::ordered_json Entry(int n, size_t padding = 0) {
    return {{"id", "run-" + std::to_string(n)}, {"result", "stored"}, {"pad", std::string(padding, 'p')}};
}

TEST_F(HistoryFile, AnEntryAfterALastLineWithoutLineFeedKeepsItsOwnLine) {
    for (const char* last : {"junk without end", "{\"id\":\"cut-off\",\"res"}) {
        SCOPED_TRACE(last);
        Write("h.jsonl", std::string("{\"id\":\"before\"}\n") + last);
        std::string error;
        ASSERT_TRUE(AppendHistory(Path("h.jsonl"), Entry(1), error)) << error;
        HistoryReading reading;
        const auto rows = Rows("h.jsonl", reading);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0]["id"], "before");
        EXPECT_EQ(rows[1]["id"], "run-1");
        EXPECT_EQ(reading.skipped, 1u);
    }
}

// Each entry is one write in append mode: four processes appending entries
// longer than PIPE_BUF at once leave only whole lines.
TEST_F(HistoryFile, ConcurrentLongEntriesNeverInterleave) {
    constexpr int kWriters = 4, kEach = 60;
    const size_t padding = 3 * PIPE_BUF;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string error;
            bool all = true;
            for (int i = 0; i < kEach; ++i) all = AppendHistory(Path("h.jsonl"), Entry(w * 1000 + i, padding), error) && all;
            _exit(all ? 0 : 1);
        }
        writers.push_back(child);
    }
    for (const pid_t child : writers) {
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HistoryReading reading;
    const auto rows = Rows("h.jsonl", reading);
    EXPECT_EQ(reading.skipped, 0u);
    ASSERT_EQ(rows.size(), size_t{kWriters * kEach});
    for (const auto& row : rows) EXPECT_EQ(row["pad"].get<std::string>().size(), padding);
}

TEST_F(HistoryFile, OnlyARegularFileIsAHistory) {
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    fs::create_directory(dir_ / "folder");
    struct Case {
        std::string path;
        const char* why;
    } cases[] = {
        {Path("fifo"), "not a regular file (a FIFO)"},
        {Path("folder"), "not a regular file (a folder)"},
        {"/dev/null", "not a regular file (a character device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(HistoryFileRefusal(c.path), c.why);
        // Neither waits for a reader or writer of the FIFO.
        std::string error;
        EXPECT_FALSE(AppendHistory(c.path, Entry(1), error));
        EXPECT_EQ(error, c.path + ": " + c.why);
        const HistoryReading reading = StreamHistory(c.path, [](const nlohmann::ordered_json&) {}, [] { return false; });
        EXPECT_EQ(reading.error, c.path + ": " + c.why);
    }
    EXPECT_EQ(HistoryFileRefusal(Path("none-yet")), "");
    HistoryReading missing;
    EXPECT_TRUE(Rows("none-yet", missing).empty());
    EXPECT_EQ(missing.error, "");
}

// More than the read buffer, with a line longer than the line limit inside:
// every entry comes out in order, the overlong line counted as skipped.
TEST_F(HistoryFile, AFileLargerThanTheBufferIsReadWhole) {
    std::string text;
    constexpr int kEntries = 3000;
    for (int i = 0; i < kEntries; ++i) {
        text += JsonLine(Entry(i, 100)) + "\n";
        if (i == 1000) text += "{\"id\":\"huge\",\"pad\":\"" + std::string(kHistoryLineLimit, 'h') + "\"}\n";
        if (i == 2000) text += "\r\n\n";
    }
    Write("h.jsonl", text);
    ASSERT_GT(text.size(), kHistoryLineLimit + 64 * 1024);
    HistoryReading reading;
    const auto rows = Rows("h.jsonl", reading);
    EXPECT_EQ(reading.skipped, 1u);
    ASSERT_EQ(rows.size(), size_t{kEntries});
    for (int i = 0; i < kEntries; ++i) ASSERT_EQ(rows[size_t(i)]["id"], "run-" + std::to_string(i));
}

TEST_F(HistoryFile, CompletionsJoinTheirEntryAndASecondOneShowsOnItsOwn) {
    std::string text = JsonLine(Entry(0)) + "\n" + JsonLine(Entry(1)) + "\n";
    text += JsonLine(HistoryCompletion("run-1", {{"result", "completed"}, {"code", 0}})) + "\n";
    for (int i = 2; i < 6; ++i) text += JsonLine(Entry(i)) + "\n";
    // A second completion of a joined entry.
    text += JsonLine(HistoryCompletion("run-1", {{"result", "late"}, {"code", 143}})) + "\n";
    Write("h.jsonl", text);
    HistoryReading reading;
    const auto rows = Rows("h.jsonl", reading);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1]["id"], "run-1");
    EXPECT_EQ(rows[1]["result"], "completed");
    EXPECT_EQ(rows[6]["completes"], "run-1");
    EXPECT_EQ(rows[6]["result"], "late");
    EXPECT_NE(HistoryLine(rows[6]).find("late (exit 143)  (completes run-1)"), std::string::npos) << HistoryLine(rows[6]);
}

// A run on 300 devices writes every device's entry before the first
// completion; a killed run leaves an entry that is never completed.
TEST_F(HistoryFile, EveryCompletionJoinsItsEntryHoweverFarApart) {
    constexpr int kDevices = 300;
    std::string text = JsonLine(Entry(-1)) + "\n";  // never completed
    for (int i = 0; i < kDevices; ++i) text += JsonLine(Entry(i)) + "\n";
    for (int i = 0; i < kDevices; ++i) {
        const bool verified = i % 2 == 0;
        text += JsonLine(HistoryCompletion("run-" + std::to_string(i),
                                           {{"result", verified ? "completed" : "not verified"},
                                            {"code", verified ? 0 : 11}})) +
                "\n";
    }
    text += JsonLine(Entry(kDevices)) + "\n";
    Write("h.jsonl", text);
    HistoryReading reading;
    const auto rows = Rows("h.jsonl", reading);
    ASSERT_EQ(rows.size(), size_t{kDevices + 2}) << "no completion is left as a row of its own";
    EXPECT_EQ(rows.front()["id"], "run--1");
    EXPECT_EQ(rows.front()["result"], "stored");
    for (int i = 0; i < kDevices; ++i) {
        const auto& row = rows[size_t(i) + 1];
        ASSERT_EQ(row["id"], "run-" + std::to_string(i));
        EXPECT_EQ(row["code"], i % 2 == 0 ? 0 : 11) << i;
        EXPECT_EQ(row["result"], i % 2 == 0 ? "completed" : "not verified") << i;
    }
    EXPECT_EQ(rows.back()["id"], "run-" + std::to_string(kDevices));
}

TEST_F(HistoryFile, AStopEndsTheReadingAtOnce) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += JsonLine(Entry(i, 100)) + "\n";
    Write("h.jsonl", text);
    HistoryReading reading;
    // A whole reading asks once per piece read, over both of its passes; the
    // stop comes in the second pass, after its first piece.
    int asks = 0;
    Rows("h.jsonl", reading, [&] { return ++asks < 0; });
    int asked = 0;
    const auto rows = Rows("h.jsonl", reading, [&] { return ++asked > asks / 2 + 1; });
    EXPECT_TRUE(reading.stopped);
    EXPECT_LT(rows.size(), 1000u);
    EXPECT_GT(rows.size(), 0u);
}

}  // namespace
}  // namespace fw
