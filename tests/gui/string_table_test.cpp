// The string table built into fwload.exe holds exactly the core's texts (Windows, under Wine).
#include <gtest/gtest.h>

#include <windows.h>

#include <set>

#include "core/string_table.h"
#include "driver/program.h"

namespace fw::gui {
namespace {

// fwload.exe loaded as data only: its resources, none of its code.
class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExA(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr) << ProgramPath() << ": error " << GetLastError();
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    // The entry's text as the program loads it; none when it has no such entry.
    std::optional<std::string> Load(int id) const {
        char text[1024] = {};
        int length = LoadStringA(module_, static_cast<UINT>(id), text, sizeof text);
        if (length <= 0) return std::nullopt;
        return std::string(text, static_cast<size_t>(length));
    }

private:
    HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, EveryStringTableEntryLoadsTheCoresText) {
    size_t count = 0;
    const int* ids = StringIds(&count);
    ASSERT_GT(count, 0u);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(Load(ids[i]), std::string(StringText(ids[i]))) << "entry " << ids[i];
}

TEST_F(ProgramResources, HasNoEntryTheCoreDoesNotKnow) {
    size_t count = 0;
    const int* ids = StringIds(&count);
    std::set<int> known(ids, ids + count);
    for (int id = 0; id < 1024; ++id) {
        if (!known.count(id)) {
            EXPECT_EQ(Load(id), std::nullopt) << "entry " << id;
        }
    }
}

}  // namespace
}  // namespace fw::gui
