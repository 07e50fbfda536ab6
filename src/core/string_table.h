// The program's string table as the portable core sees it (all platforms).
#pragma once

#include <string>

namespace fw {

// Every entry's name and number, from the one list the resource script also reads.
enum StringId : int {
#define STR(name, id, text) name = id,
#include "core/strings.def"
#undef STR
};

// Text of string-table entry `id`, or nullptr when the table has no such entry.
const char* StringText(int id);

// Text of entry `id` cut to what a buffer of `bufferSize` bytes holds
// (bufferSize - 1 characters), as the platform's string loader does.
std::string LoadText(int id, size_t bufferSize = 256);

// Every entry's number, in table order, so tests can walk the whole table.
const int* StringIds(size_t* count);

}  // namespace fw
