// The file layer of Open File and the command line's readers: a regular file
// read without ever blocking, the image dump, the folders a path names.
// One whole-file implementation per platform: file_io_win32.cpp, file_io_posix.cpp.
// Outputs are written through output_file.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fw {

// A regular file opened for reading; closed by Close or the destructor.
// Opening never waits: a FIFO, a device, a socket or a folder is refused.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False when the file cannot be opened or is not a regular file;
    // Error() then says why ("not a regular file (a FIFO)", "No such file or directory").
    bool Open(const std::string& path);
    // The length, taken by seeking to the end and back to the start.
    bool Length(uint64_t* length);
    // True only when all `size` bytes were read; a short read is a failure.
    bool Read(uint8_t* buffer, size_t size);
    void Close();

    const std::string& Error() const { return error_; }

private:
    intptr_t handle_ = -1;
    std::string error_;
};

// The whole of the regular file at `path`, refused (false, `error` set) when it
// cannot be opened, is not a regular file or is longer than `limit` bytes.
bool ReadRegularFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes,
                     std::string& error);

// The image dump's file in the system's temporary folder. On Windows the name
// the system builds from the prefix "fwl" and the unique number 1, the same
// every time, so each dump replaces the last; elsewhere "fwl1.TMP" in $TMPDIR.
std::string TempDumpPath();

// Writes `size` bytes as the new TempDumpPath() in one write. False when the file
// cannot be created. On POSIX the dump is made as a new file of its own and
// renamed into place, so a link planted at its name is replaced, never followed.
bool WriteTempDump(const uint8_t* data, size_t size);

// Where a file dialog starts when the settings name no folder: the system
// directory on Windows, the working folder elsewhere.
std::string SystemDirectory();

// The folder of `path`, the same way on every platform: without a trailing
// separator ("out/a.sum" and "out//a.sum" give "out"), "." for a bare name, the
// root as itself ("/a.sum" gives "/"; on Windows, where "\" and "/" both
// separate, "C:\a.sum" gives "C:\" and "C:a.sum" gives "C:").
std::string FolderOf(const std::string& path);

// The text of the last system error (errno, or GetLastError on Windows).
std::string SystemErrorText();

}  // namespace fw
