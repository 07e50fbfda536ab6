// The file layer of Open File and Write File (and the command line): reading a
// file, writing one that replaces its target only when complete, the image dump.
// One whole-file implementation per platform: file_io_win32.cpp, file_io_posix.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fw {

// A file opened for reading; closed by Close or the destructor.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False when the file cannot be opened (missing, a folder, no access).
    bool Open(const std::string& path);
    // The length, taken by seeking to the end and back to the start.
    bool Length(uint64_t* length);
    // True only when all `size` bytes were read; a short read is a failure.
    bool Read(uint8_t* buffer, size_t size);
    void Close();

private:
    intptr_t handle_ = -1;
};

// A new file that takes the place of `target` only when Commit succeeds: it is
// written as a temporary file in the target's folder, so a failed write never
// destroys a file that was there. The destructor discards an uncommitted file.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False when no file can be created in the target's folder.
    bool Create(const std::string& target);
    // True only when all `size` bytes were written.
    bool Write(const uint8_t* data, size_t size);
    // Closes the file and moves it over the target; false (target unchanged,
    // temporary file removed) when closing or moving fails.
    bool Commit();

private:
    void Discard();

    intptr_t handle_ = -1;
    std::string tempPath_;
    std::string target_;
};

// The image dump's fixed file in the system's temporary folder (prefix "fwl",
// unique number 1), the same every time so each dump replaces the last.
std::string TempDumpPath();

// Creates TempDumpPath() and writes `size` bytes in one write. False when the
// file cannot be created; a short write is not looked at.
bool WriteTempDump(const uint8_t* data, size_t size);

// Where a file dialog starts when the settings name no folder: the system
// directory on Windows, the working folder elsewhere.
std::string SystemDirectory();

}  // namespace fw
