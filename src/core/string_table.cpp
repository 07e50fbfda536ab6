// The string table's lookup, built from the same list as the resource script.
#include "core/string_table.h"

#include <iterator>

namespace fw {
namespace {

// Expands one list twice, into number-and-text pairs for lookup and into bare numbers for walking,
// so both arrays keep the same order. Lookup is a linear scan in which the first match wins.
struct Entry {
    int id;
    const char* text;
};

constexpr Entry kEntries[] = {
#define STR(name, id, text) {id, text},
#include "core/strings.def"
#undef STR
};

constexpr int kIds[] = {
#define STR(name, id, text) id,
#include "core/strings.def"
#undef STR
};

}  // namespace

const char* StringText(int id) {
    for (const Entry& e : kEntries)
        if (e.id == id) return e.text;
    return nullptr;
}

std::string LoadText(int id, size_t bufferSize) {
    const char* text = StringText(id);
    std::string s = text ? text : "";
    // Zero is answered before the subtraction below, which would wrap to the largest size_t and
    // cut nothing.
    if (bufferSize == 0) return {};
    if (s.size() > bufferSize - 1) s.resize(bufferSize - 1);
    return s;
}

const int* StringIds(size_t* count) {
    *count = std::size(kIds);
    return kIds;
}

}  // namespace fw
