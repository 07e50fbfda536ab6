// The main dialog's COM port list (all platforms).
#include "app/port_list.h"

#include <algorithm>
#include <cctype>

namespace fw {
namespace {

constexpr int kFirstOwnPort = 1;  // COM1 and COM2 always stand first
constexpr int kSecondOwnPort = 2;
constexpr int kLastPort = 999;

// n for "COMn" (any letter case, n from 1 to 999 without leading zeros), else 0.
int PortNumber(const std::string& name) {
    if (name.size() < 4 || name.size() > 6) return 0;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
    if (name[3] == '0') return 0;
    int number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number <= kLastPort ? number : 0;
}

}  // namespace

std::vector<std::string> PortListEntries(const std::vector<std::string>& machinePorts) {
    std::vector<int> others;
    for (const std::string& name : machinePorts) {
        const int number = PortNumber(name);
        if (number != 0 && number != kFirstOwnPort && number != kSecondOwnPort)
            others.push_back(number);
    }
    std::sort(others.begin(), others.end());
    others.erase(std::unique(others.begin(), others.end()), others.end());
    std::vector<std::string> entries = {"COM1", "COM2"};
    for (int number : others) entries.push_back("COM" + std::to_string(number));
    return entries;
}

int PortEntryToOpen(int selection, int count) {
    return selection >= 0 && selection < count ? selection : 0;
}

}  // namespace fw
