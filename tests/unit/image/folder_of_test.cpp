// The folder of a path, the same way on both platforms (native and Windows).
#include <gtest/gtest.h>

#include <string>

#include "image/file_io.h"

namespace fw {
namespace {

TEST(FolderOf, NoTrailingSeparatorAndTheRootAsItself) {
    struct Case {
        const char* path;
        const char* folder;
    };
    const Case cases[] = {
        {"out/a.sum", "out"},
        {"out//a.sum", "out"},
        {"/srv/fw/a.sum", "/srv/fw"},
        {"/a.sum", "/"},
        {"a.sum", "."},
        {"out/", "out"},
#ifdef _WIN32
        {"C:\\FW\\UNIT.MOT", "C:\\FW"},
        {"C:\\UNIT.MOT", "C:\\"},
        {"C:/FW/UNIT.MOT", "C:/FW"},
        {"C:UNIT.MOT", "C:"},
        {"\\\\server\\share\\UNIT.MOT", "\\\\server\\share"},
#else
        {"dir\\a.sum", "."},  // a backslash is part of a POSIX name
#endif
    };
    for (const Case& c : cases) EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
}

}  // namespace
}  // namespace fw
