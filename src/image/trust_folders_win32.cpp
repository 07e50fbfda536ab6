// Where the trusted signers' certificates are kept, and a folder's files (Win32).
#include <windows.h>

#include <algorithm>

#include "image/signature.h"

namespace fw {

// Lists the trusted folder beside the running program first, then the one under PROGRAMDATA. A
// path that cannot be had is left out, so the list may be empty; whether the folders exist is not
// checked.
std::vector<std::string> DefaultTrustFolders() {
    std::vector<std::string> folders;
    char program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    // A return of MAX_PATH means the path was cut short.
    if (length > 0 && length < MAX_PATH) {
        std::string path(program, length);
        const size_t slash = path.find_last_of("\\/");
        if (slash != std::string::npos) folders.push_back(path.substr(0, slash) + "\\trusted");
    }
    char data[MAX_PATH] = {};
    const DWORD dataLength = GetEnvironmentVariableA("PROGRAMDATA", data, MAX_PATH);
    if (dataLength > 0 && dataLength < MAX_PATH) folders.push_back(std::string(data, dataLength) + "\\fwload\\trusted");
    return folders;
}

std::vector<std::string> FilesInFolder(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    // A folder that cannot be searched gives the same empty list as one without files.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // FindNextFileA promises no order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace fw
