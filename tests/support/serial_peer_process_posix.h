// The fwsim-serial program of this build as a child process of a test: started on a link of its own, ended with SIGTERM (Linux).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fw::test {

// fwsim-serial beside the folder the running test program is in (build/tests/ -> build/).
inline std::filesystem::path SerialPeerProgram() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "fwsim-serial";
}

// fwsim-serial serving a pseudo-terminal through the symbolic link `link`,
// its record in `record`, configured by `config` when one is given; its
// standard output dropped. Ready once the link is there (an exception when it
// does not come within five seconds). Stopped when destroyed.
class SerialPeerProcess {
public:
    SerialPeerProcess(const std::filesystem::path& link, const std::filesystem::path& record,
                      const std::filesystem::path& config = {}) {
        const std::string program = SerialPeerProgram().string();
        std::vector<std::string> args = {program, "--link", link.string(), "--record", record.string()};
        if (!config.empty()) args.insert(args.begin() + 1, {"--config", config.string()});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        child_ = fork();
        if (child_ < 0) throw std::runtime_error("fork failed");
        if (child_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 250 && !std::filesystem::is_symlink(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!std::filesystem::is_symlink(link)) {
            Stop();
            throw std::runtime_error("fwsim-serial did not make its link " + link.string());
        }
    }
    ~SerialPeerProcess() { Stop(); }
    SerialPeerProcess(const SerialPeerProcess&) = delete;
    SerialPeerProcess& operator=(const SerialPeerProcess&) = delete;

    // SIGTERM, and SIGKILL when it has not ended two seconds later. True when
    // it ended on SIGTERM with exit status 0; false also once stopped before.
    bool Stop() {
        if (child_ <= 0) return false;
        kill(child_, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 100 && (ended = waitpid(child_, &status, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ended == 0) {
            kill(child_, SIGKILL);
            waitpid(child_, &status, 0);
        }
        child_ = -1;
        return ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t child_ = -1;
};

}  // namespace fw::test
