// The string table's lookup.
#include <gtest/gtest.h>

#include <set>

#include "core/string_table.h"

namespace fw {
namespace {

TEST(StringTable, LooksUpTextsByNumber) {
    EXPECT_STREQ(StringText(5), "Completed.");
    EXPECT_STREQ(StringText(72), "Scanner Error ocurred ! \nError Code(SenseKey,ASC,ASCQ) =");
    // A number without a text gives nullptr, so a caller must check before using the result as a
    // string.
    EXPECT_EQ(StringText(13), nullptr);
}

TEST(StringTable, NumbersAreUniqueAndTextsFitTheLargestBuffer) {
    size_t count = 0;
    const int* ids = StringIds(&count);
    // The set drops duplicates, so a repeated number would make it smaller than count.
    std::set<int> seen(ids, ids + count);
    EXPECT_EQ(seen.size(), count);
    for (size_t i = 0; i < count; ++i) EXPECT_LT(std::string(StringText(ids[i])).size(), 180u) << ids[i];
}

TEST(StringTable, LoadTextCutsToTheBuffer) {
    EXPECT_EQ(LoadText(8, 64), "Now Writing...");
    // The size counts the terminating zero: 5 leaves four characters of "Completed.".
    EXPECT_EQ(LoadText(5, 5), "Comp");
    EXPECT_EQ(LoadText(999), "");
}

}  // namespace
}  // namespace fw
