// The one way an output file is written: what both platforms do alike, and the
// whole-content helper (all platforms).
#include "image/output_file.h"

#include "core/interrupt.h"

namespace fw {

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& target, const std::string& input, TargetName name) {
    Discard();
    error_.clear();
    if (InterruptRequested()) return Stopped();
    return CreateBeside(target, input, name);
}

bool OutputFile::Fail(const std::string& why) {
    Discard();
    error_ = why;
    return false;
}

bool OutputFile::Stopped() {
    return Fail("stopped before it was complete");
}

bool WriteOutputFile(const std::string& target, const uint8_t* data, size_t size,
                     std::string& error, const std::string& input, TargetName name) {
    OutputFile file;
    const bool written = file.Create(target, input, name) && file.Write(data, size) && file.Commit();
    error = written ? std::string() : file.Error();
    return written;
}

}  // namespace fw
