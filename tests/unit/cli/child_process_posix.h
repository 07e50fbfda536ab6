// fwload-cli and the serial peer as child processes of a test: start, signal,
// wait bounded, read what they printed (Linux).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fw::test {

namespace fs = std::filesystem;

// The build folder: the test programs are in its tests/ folder.
inline fs::path BuildFolder() { return fs::canonical("/proc/self/exe").parent_path().parent_path(); }

inline std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Waits until `path` holds `text` (empty: at once); false after `limitMs`.
// What a child has done shows in its files, whatever the machine's load.
inline bool WaitForText(const fs::path& path, const std::string& text, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (ReadAll(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// How a child starts: limits, a signal already waiting when it begins, its input.
struct ChildSetup {
    rlim_t fileSizeLimit = 0;  // 0: none. Writes past it fail with EFBIG.
    int pendingSignal = 0;     // raised while blocked, so it is there at exec
    int input = -1;            // a descriptor for its standard input; -1 keeps the test's
    int output = -1;           // a descriptor for its standard output; -1: the file beside the folder
};

struct Ran {
    int status = -1;  // exit status, or 128 + signal when killed
    std::string out, err;
    bool timedOut = false;
};

// Starts `args` with stdout and stderr into files beside `dir` (not in it: it may be
// full), and a home folder of its own beside it: what a command writes by default
// (a send's history) stays with the test.
inline pid_t Start(const std::vector<std::string>& args, const ChildSetup& setup, const fs::path& dir) {
    const fs::path home = dir.string() + ".home";
    fs::create_directories(home);
    std::vector<std::string> env{"HOME=" + home.string()};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_STATE_HOME=")) env.emplace_back(entry);
    }
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child != 0) return child;
    const int out = open((dir.string() + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((dir.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (setup.input >= 0) dup2(setup.input, STDIN_FILENO);
    if (setup.output >= 0) dup2(setup.output, STDOUT_FILENO);
    if (setup.fileSizeLimit != 0) {
        const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);  // kept across exec: the write fails instead
    }
    if (setup.pendingSignal != 0) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, setup.pendingSignal);
        sigprocmask(SIG_BLOCK, &one, nullptr);
        raise(setup.pendingSignal);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

inline Ran Wait(pid_t child, const fs::path& dir, int limitMs = 20000) {
    Ran ran;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ran.timedOut = true;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ran.out = ReadAll(dir.string() + ".out");
    ran.err = ReadAll(dir.string() + ".err");
    fs::remove(dir.string() + ".out");
    fs::remove(dir.string() + ".err");
    fs::remove_all(dir.string() + ".home");
    return ran;
}

// The serial line as a terminal sees it, for comparing before and after.
struct Line {
    tcflag_t iflag, oflag, cflag, lflag;
    speed_t speed;
    bool operator==(const Line&) const = default;
};

inline Line LineOf(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    return {t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag, cfgetospeed(&t)};
}

}  // namespace fw::test
