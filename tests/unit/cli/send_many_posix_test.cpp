// send to several devices, Linux: four serial scanners at once, each an fwsim-serial on a pseudo-terminal of its own (one silent fails alone, one held by another run is refused); a plan that is no bounded regular file; a run larger than a wave.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "cli/exit_codes.h"
#include "cli/history.h"
#include "serial/port_posix.h"
#include "support/serial_peer_process_posix.h"
#include "unit/cli/cli_fixture.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

// fwsim-serial from this build folder on a link of its own, its record in
// `folder`; stopped when destroyed.
class Peer {
public:
    Peer(const fs::path& dir, const std::string& name, const std::string& config)
        : link(dir / (name + ".tty")), folder(dir / (name + ".rec")), process_(link, folder, Configure(dir, name, config)) {}

    std::string Stored() const {
        std::ifstream in(folder / "serial_firmware_unit1.bin", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    const fs::path link, folder;

private:
    static fs::path Configure(const fs::path& dir, const std::string& name, const std::string& config) {
        const fs::path path = dir / (name + ".conf");
        std::ofstream(path) << config;
        return path;
    }
    test::SerialPeerProcess process_;
};

class SendManySerialTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        if (!fs::exists(test::SerialPeerProgram())) GTEST_SKIP() << "build the fwsim-serial target first";
        platform_.makeSerialPort = [] { return std::make_unique<PosixSerialPort>(); };
    }
};

TEST_F(SendManySerialTest, FourSerialScannersEachStoreTheImageWhileASilentOneFailsAlone) {
    struct Case {
        const char* name;
        const char* fourth;  // the fourth scanner's configuration
        int code;
    };
    const Case cases[] = {
        {"all four well", "", 0},
        {"the fourth silent", "on enq -> silent\n", kExitSomeFailed},
    };
    const std::string mot = Write("k4.mot", Kind4Text());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Peer>> peers;
        std::vector<std::string> words = {"send", mot, "--yes"};
        for (int n = 1; n <= 4; ++n) {
            const std::string name = std::string(c.code ? "s" : "w") + std::to_string(n);
            peers.push_back(std::make_unique<Peer>(dir_, name, n == 4 ? c.fourth : ""));
            words.insert(words.end(), {"--serial", peers.back()->link.string()});
        }
        const CliRun run = Cli(words);
        EXPECT_EQ(run.code, c.code) << run.err << run.out;
        for (int n = 0; n < 4; ++n) {
            const std::string stored = peers[static_cast<size_t>(n)]->Stored();
            if (n == 3 && c.code != 0) {
                EXPECT_TRUE(stored.empty());
                continue;
            }
            ASSERT_EQ(stored.size(), 131072u) << "scanner " << n + 1 << "\n" << run.err;
            EXPECT_TRUE(Contains(stored, "VERSION = 2.00")) << "scanner " << n + 1;
        }
    }
}

TEST_F(SendManySerialTest, APortHeldByAnotherRunIsRefused) {
    Peer peer(dir_, "held", "");
    // Another run holds the port as PosixSerialPort does: a flock on it.
    const int fd = open(peer.link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const CliRun run = Cli({"send", Write("k4.mot", Kind4Text()), "--serial", peer.link.string(), "--yes"});
    close(fd);
    EXPECT_EQ(run.code, kExitBusy) << run.err;
    EXPECT_TRUE(Contains(run.err, "the port is in use by process " + std::to_string(getpid()))) << run.err;
    std::ifstream record(peer.folder / "record.txt");
    const std::string text((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(Contains(text, "serial frame")) << "bytes went to a held port";
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// A plan is a regular file of bounded size: a device, a FIFO or a file of
// endless bytes is refused at once with exit 3, before anything is sent.
TEST_F(CliTest, APlanThatIsNoBoundedRegularFileIsRefusedAtOnce) {
    const std::string fifo = Path("plan.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = Write("big.txt", std::string(5 * 1024 * 1024, '#'));
    const std::string config = Write("one.conf", "device = 0:1\n");
    for (const std::string& plan : {std::string("/dev/zero"), fifo, big}) {
        SCOPED_TRACE(plan);
        const auto start = std::chrono::steady_clock::now();
        const CliRun run = Cli({"send", "--plan", plan, "--simulate", config, "--record", Path("rec"), "--yes"});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(run.code, kExitFileRefused) << run.err;
        EXPECT_TRUE(Contains(run.err, "the plan file cannot be read")) << run.err;
        EXPECT_TRUE(Contains(run.err, "nothing was sent")) << run.err;
    }
}

// More devices than run at once go in waves: every device of the first wave
// has ended before one of the second is looked at; one table, every device in it.
TEST_F(CliTest, ALargeRunGoesInWavesWithOneTable) {
    std::string config = "adapters = 5\ncommit_delay_ms = 20\n", plan;
    Write("k5.mot", Kind5Text());
    for (int a = 0; a < 5; ++a)
        for (int t = 0; t < 8; ++t) {
            const std::string device = std::to_string(a) + ":" + std::to_string(t);
            config += "device = " + device + "\n";
            plan += "scsi " + device + " k5.mot\n";
        }
    const CliRun run = Cli({"send", "--plan", Write("plan.txt", plan), "--simulate", Write("forty.conf", config),
                            "--record", Path("rec"), "--yes", "--json", "--no-history"});
    ASSERT_EQ(run.code, kExitOk) << run.err.substr(0, 2000);
    // In the order they were printed: each device's look, each device's result, the table.
    size_t looks = 0, ended = 0, endedBeforeTheSecondWave = 0, rows = 0;
    for (const auto& json : JsonLines(run.out)) {
        if (json.contains("summary") && ++looks == 33) endedBeforeTheSecondWave = ended;
        if (json.contains("result")) ++ended;
        if (json.contains("results")) rows = json["results"].size();
    }
    EXPECT_EQ(looks, 40u);
    EXPECT_EQ(ended, 40u);
    EXPECT_EQ(endedBeforeTheSecondWave, 32u) << "the second wave began before the first had ended";
    EXPECT_EQ(rows, 40u);
}

}  // namespace
}  // namespace fw
