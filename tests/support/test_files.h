// Files for the tests that read and write real ones: a fresh folder per test and
// whole-file reads and writes (all platforms).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fw::test {

// An empty folder in the temporary folder, named by `prefix` and the running
// test, so tests never see each other's files.
inline std::filesystem::path FreshTestFolder(const std::string& prefix) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        (prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline const uint8_t* Data(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

}  // namespace fw::test
