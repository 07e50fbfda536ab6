// The common file dialog's request block as Open File and Write File fill it (Win32).
#pragma once

#include <windows.h>
#include <commdlg.h>

namespace fw {

// A block owned by the main dialog, with `filter`'s first entry chosen, the
// file-name box shown from and written back to `path` (`pathSize` bytes),
// starting in `folder` and with exactly `flags`. The block points into
// `filter`, `path` and `folder`: they must outlive it.
OPENFILENAMEA FileDialogBlock(const char* filter, char* path, DWORD pathSize, const char* folder, DWORD flags);

}  // namespace fw
