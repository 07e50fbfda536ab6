// send to four serial scanners at once, each an fwsim-serial on a pseudo-terminal of its own; one that is silent fails alone, one held by another run is refused (Linux).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/history.h"
#include "serial/port_posix.h"
#include "unit/cli/cli_fixture.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

// fwsim-serial from this build folder on a link of its own, its record in
// `folder`; ended with SIGTERM (SIGKILL after two seconds).
class Peer {
public:
    static fs::path Program() { return fs::canonical("/proc/self/exe").parent_path().parent_path() / "fwsim-serial"; }

    Peer(const fs::path& dir, const std::string& name, const std::string& config) {
        link = dir / (name + ".tty");
        folder = dir / (name + ".rec");
        const fs::path configPath = dir / (name + ".conf");
        std::ofstream(configPath) << config;
        const std::string program = Program().string();
        child_ = fork();
        if (child_ < 0) throw std::runtime_error("fork failed");
        if (child_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execl(program.c_str(), program.c_str(), "--config", configPath.c_str(), "--link", link.c_str(), "--record",
                  folder.c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 250 && !fs::is_symlink(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!fs::is_symlink(link)) throw std::runtime_error("fwsim-serial did not make its link " + link.string());
    }
    ~Peer() {
        kill(child_, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 100 && (ended = waitpid(child_, &status, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ended == 0) {
            kill(child_, SIGKILL);
            waitpid(child_, &status, 0);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    std::string Stored() const {
        std::ifstream in(folder / "serial_firmware_unit1.bin", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path link, folder;

private:
    pid_t child_ = -1;
};

class SendManySerialTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        if (!fs::exists(Peer::Program())) GTEST_SKIP() << "build the fwsim-serial target first";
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
