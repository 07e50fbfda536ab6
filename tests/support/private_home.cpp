// Every unit-test program runs with a home folder of its own, made empty when it
// starts: the user's own files (the command line's history under $HOME or
// %LOCALAPPDATA%) stay untouched, and a file that a test or a program it starts
// leaves there fails the run (all platforms).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace fw::test {
namespace {

namespace fs = std::filesystem;

void SetVariable(const char* name, const fs::path& value) {
#ifdef _WIN32
    _putenv_s(name, value.string().c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

class PrivateHome : public ::testing::Environment {
public:
    void SetUp() override {
#ifdef _WIN32
        home_ = fs::temp_directory_path() / ("fw-home-" + std::to_string(_getpid()));
#else
        home_ = fs::temp_directory_path() / ("fw-home-" + std::to_string(getpid()));
#endif
        fs::remove_all(home_);
        fs::create_directories(home_);
#ifdef _WIN32
        SetVariable("LOCALAPPDATA", home_ / "AppData" / "Local");
        SetVariable("APPDATA", home_ / "AppData" / "Roaming");
#else
        SetVariable("HOME", home_);
        // Unset, each falls back to a folder under $HOME.
        for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            unsetenv(name);
#endif
    }

    void TearDown() override {
        std::string left;
        std::error_code error;
        for (fs::recursive_directory_iterator it(home_, error), end; !error && it != end; it.increment(error))
            if (!it->is_directory()) left += "\n  " + it->path().string();
        EXPECT_EQ(left, "") << "a test wrote outside its own temporary folder, into the home folder:";
        fs::remove_all(home_, error);
    }

private:
    fs::path home_;
};

const ::testing::Environment* const kPrivateHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

}  // namespace
}  // namespace fw::test
