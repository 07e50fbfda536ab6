// send --plan to sixteen simulated scanners, each given an image of its own: each device's version read after the store shows its own image (all platforms).
#include <map>

#include "cli/history.h"
#include "unit/cli/cli_fixture.h"

namespace fw {
namespace {

class PlanOwnVersionsTest : public CliTest {};

TEST_F(PlanOwnVersionsTest, EachDeviceReportsTheVersionOfTheImageItStored) {
    // The commits overlap, so every device reads its versions after others have stored.
    std::string config = "adapters = 2\ncommit_delay_ms = 300\n";
    std::string plan = "# sixteen scanners, sixteen images\n";
    std::map<std::string, std::string> versionOf;  // device -> the version of its image
    for (int n = 0; n < 16; ++n) {
        std::string device = std::to_string(n / 8);
        device += ":";
        device += std::to_string(n % 8);
        std::string version = n < 9 ? "3.0" : "3.1";
        version += std::to_string((n + 1) % 10);
        std::string file = "v";
        file += std::to_string(n);
        file += ".mot";
        Write(file, Kind5Text(version));
        config += "device = " + device + "\n";
        plan += "scsi " + device + "  " + file + "  --verify\n";
        versionOf[device] = version;
    }
    const CliRun run = Cli({"send", "--plan", Write("plan.txt", plan), "--simulate", Write("sixteen.conf", config),
                            "--record", Path("rec"), "--yes"});
    EXPECT_EQ(run.code, 0) << run.err << run.out;

    std::vector<nlohmann::ordered_json> history;
    for (auto& line : JsonLines(Read("history.jsonl")))
        if (line.is_object()) AddHistoryLine(history, nlohmann::ordered_json(line));
    ASSERT_EQ(history.size(), 16u) << Read("history.jsonl");
    std::map<std::string, std::string> reported;
    for (const auto& entry : history) {
        const std::string device = entry["device"]["address"].get<std::string>();
        EXPECT_EQ(entry["result"], "completed") << entry;
        EXPECT_EQ(entry["verified"], true) << entry;
        ASSERT_TRUE(entry["versionsAfter"].is_object()) << entry;
        reported[device] = entry["versionsAfter"]["mechaUnit"].get<std::string>();
    }
    EXPECT_EQ(reported, versionOf) << "a device reported another device's version";
}

}  // namespace
}  // namespace fw
