// Text from a file or a scanner made safe to print (all platforms).
#pragma once

#include <string>

namespace fw {

// `text` with every control character (0x00-0x1F, 0x7F) shown as \xNN, so
// that nothing from a file name, a file or a scanner can move the cursor,
// clear the screen or retitle the terminal. Other bytes stay as they are.
std::string Printable(const std::string& text);

// A fixed field of a file or a scanner reply: also every byte above 0x7E as \xNN.
std::string PrintableField(const std::string& text);

}  // namespace fw
