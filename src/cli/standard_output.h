// Whether the process's standard output is a given file (one implementation per platform).
#pragma once

#include <string>

namespace fw {

// True when standard output is the file at `path` itself (the same device
// and inode; on Windows the same volume and file index), however it was
// named or redirected ("convert a.mot - >> a.mot").
bool StandardOutputIsFile(const std::string& path);

}  // namespace fw
