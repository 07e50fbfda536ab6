// The main dialog's COM port list: which entries it offers and which one a
// serial command opens (all platforms).
#pragma once

#include <string>
#include <vector>

namespace fw {

// The entries of the port list, in order: "COM1" and "COM2" first, always,
// then every other port of `machinePorts` (the names the system lists for
// the machine, in any order and letter case) as "COMn", in numeric order and
// each once. Names that are not COM1 to COM999 are left out: the serial link
// keeps a port's name in 7 characters.
std::vector<std::string> PortListEntries(const std::vector<std::string>& machinePorts);

// Which entry of the port list to open: the selected one, or the first when
// none (-1) or no entry of the `count` is selected.
int PortEntryToOpen(int selection, int count);

}  // namespace fw
