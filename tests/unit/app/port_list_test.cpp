// The dialog's COM port list: COM1 and COM2 first, the machine's other ports
// after them; which entry a serial command opens.
#include "app/port_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fw {
namespace {

using Names = std::vector<std::string>;

// The row with COM12, COM3, COM1 and COM7 tells the two sort orders apart: as text COM12 would
// come before COM3, while by number the tail is 3, 7, 12. COM2 heads the result there although
// that machine never listed it.
TEST(PortList, ComOneAndTwoFirstThenTheMachinesOtherPortsInNumericOrder) {
    const struct {
        const char* name;
        Names machine;
        Names entries;
    } cases[] = {
        {"no ports listed", {}, {"COM1", "COM2"}},
        {"the machine's COM1 is not listed twice", {"COM1"}, {"COM1", "COM2"}},
        {"numeric, not alphabetic order", {"COM12", "COM3", "COM1", "COM7"},
         {"COM1", "COM2", "COM3", "COM7", "COM12"}},
        {"each port once, letter case as the list writes it", {"COM5", "com5", "COM2", "Com10"},
         {"COM1", "COM2", "COM5", "COM10"}},
        {"the highest port whose name the link can keep", {"COM999", "COM1000"}, {"COM1", "COM2", "COM999"}},
        {"names that are no COM port", {"COM0", "COM03", "COM", "COM3 ", "LPT1", "CNCA0", "COMX", ""},
         {"COM1", "COM2"}},
    };
    // The row's name goes into the failure message, since the loop reports the same source line
    // for each row.
    for (const auto& c : cases) EXPECT_EQ(PortListEntries(c.machine), c.entries) << c.name;
}

// A selection of -1 or one at or past the count falls back to 0, as 2 of 2 does. An empty list
// gives 0 too, so the result alone does not prove that an entry exists.
TEST(PortList, TheSelectedEntryIsOpenedOrTheFirstWhenNoneIs) {
    const struct {
        int selection;
        int count;
        int entry;
    } cases[] = {{-1, 2, 0}, {0, 2, 0}, {1, 2, 1}, {2, 2, 0}, {2, 4, 2}, {3, 4, 3}, {4, 4, 0}, {-1, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(PortEntryToOpen(c.selection, c.count), c.entry) << c.selection << " of " << c.count;
}

}  // namespace
}  // namespace fw
