// The one way an output file is written (.sum files, image dumps of the command
// line, the simulator's stored firmware): a new file beside the target that takes
// its place only when complete. One whole-file implementation per platform:
// output_file_win32.cpp, output_file_posix.cpp.
//
// What it refuses, before anything is written: a target that exists and is not a
// regular file (a device, a FIFO, a socket, a folder; such targets are never
// written directly, so /dev/stdout or a disk is never touched), and a target that
// is the same file as `input`. A symbolic link is followed and its final target
// replaced; a replaced file keeps its permission bits, owner and group (where the
// system lets this process set them; on Windows the replace keeps its attributes
// and security). Other hard links of a replaced file keep the old content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fw {

// How the target's name is treated.
enum class TargetName {
    // The user's file: links followed, mode, owner and group of a replaced file kept.
    Users,
    // A name of the program's own in a shared folder (the image dump): whatever
    // sits there (a planted link too) is replaced, never followed or copied from.
    Own,
};

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks `target` and creates the temporary file beside it, exclusively and
    // under a name of its own. `input`, when given, is a file that the output
    // must not replace. False (nothing created, Error() set) when refused or
    // when no file can be created there.
    bool Create(const std::string& target, const std::string& input = {},
                TargetName name = TargetName::Users);
    // True only when all `size` bytes were written.
    bool Write(const uint8_t* data, size_t size);
    // Flushes and closes the file and moves it over the target. False (target
    // unchanged, temporary file removed) when that fails.
    bool Commit();
    // Removes the temporary file; the target stays as it was. Done by the
    // destructor for an uncommitted file.
    void Discard();

    // Why the last call failed: "not a regular file (a character device)",
    // "the same file as the input", "No space left on device", ...
    const std::string& Error() const { return error_; }
    // The path that is replaced: the target, or where its links lead.
    const std::string& FinalTarget() const { return target_; }

    // An interrupt request (core/interrupt.h) makes Write and Commit fail, so
    // a stopped command leaves no temporary file behind.

private:
    // The platform's part of Create, once nothing is open and no stop is
    // requested: checks the target and creates the temporary file beside it.
    bool CreateBeside(const std::string& target, const std::string& input, TargetName name);
    bool Fail(const std::string& why);
    // Fails for a stop request; the caller's stage tells where it stopped.
    bool Stopped();

    intptr_t handle_ = -1;
    std::string tempPath_;
    std::string target_;
    std::string error_;
    bool replaces_ = false;     // Windows: an existing file of the user's is replaced
    unsigned attributes_ = 0;   // Windows: its attributes, set again after the replace
};

// Writes `size` bytes as the whole new content of `target` through an
// OutputFile. False with `error` set when refused or when writing fails.
bool WriteOutputFile(const std::string& target, const uint8_t* data, size_t size,
                     std::string& error, const std::string& input = {},
                     TargetName name = TargetName::Users);

}  // namespace fw
