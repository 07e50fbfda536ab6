// Which ASPI manager is used: the setting, and the library before the built-in manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scsi/manager_choice.h"
#include "support/recording_settings.h"
#include "unit/scsi/fake_aspi.h"

namespace fw {
namespace {

using Result = AspiLoader::LoadResult;

// Checks how the SCSI manager setting is read and how the loader acts on it. The setting picks the
// library, the built-in manager or, for Auto, the library with the built-in one as a fallback. Two
// scripted fakes stand in for the managers and count their loads and unloads, so the tests can see
// which one was reached. The later tests cover a changed setting and a manager that has to stay
// loaded, where the order is Load, KeepLoaded, Unload.
TEST(ScsiManagerSetting, ValuesAndDefaults) {
    struct Case {
        const char* value;  // none: the key is missing
        ScsiManager expected;
    };
    // Case is ignored but the whole word must match: "ASP" and "ASPI32" quietly fall back to Auto.
    const Case cases[] = {
        {nullptr, ScsiManager::Auto},          {"Auto", ScsiManager::Auto},
        {"ASPI", ScsiManager::Aspi},           {"aspi", ScsiManager::Aspi},
        {"PassThrough", ScsiManager::PassThrough}, {"PASSTHROUGH", ScsiManager::PassThrough},
        {"", ScsiManager::Auto},               {"Pass Through", ScsiManager::Auto},
        {"ASPI32", ScsiManager::Auto},         {"ASP", ScsiManager::Auto},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        // New settings for each row, so a key written for one row cannot hide the missing key of
        // another.
        test::RecordingSettings settings;
        if (c.value) settings.Write("SCSI", "Manager", c.value);
        EXPECT_EQ(ReadScsiManager(settings), c.expected);
    }
}

TEST(ChoosingAspiLoader, LibraryFirstThenBuiltIn) {
    struct Case {
        const char* name;
        ScsiManager manager;
        Result library;
        Result builtIn;
        Result expected;
        int libraryLoads, builtInLoads;
        bool noted;  // the user is told that the library was passed over
    };
    // Under Auto only NoLibrary leads on to the built-in manager. A library that is found but
    // lacks an entry point ends the choice with its own result, and a forced manager has no
    // fallback. The note comes even when the built-in manager then fails as well.
    const Case cases[] = {
        {"library loads", ScsiManager::Auto, Result::Loaded, Result::Loaded, Result::Loaded, 1, 0, false},
        {"library lacks an entry point", ScsiManager::Auto, Result::NoSupportInfo, Result::Loaded,
         Result::NoSupportInfo, 1, 0, false},
        {"no library", ScsiManager::Auto, Result::NoLibrary, Result::Loaded, Result::Loaded, 1, 1, true},
        {"no library, ports refused", ScsiManager::Auto, Result::NoLibrary, Result::NoAccess, Result::NoAccess, 1, 1,
         true},
        {"no library, no ports", ScsiManager::Auto, Result::NoLibrary, Result::NoLibrary, Result::NoLibrary, 1, 1,
         true},
        {"ASPI forced, no library", ScsiManager::Aspi, Result::NoLibrary, Result::Loaded, Result::NoLibrary, 1, 0,
         false},
        {"pass-through forced", ScsiManager::PassThrough, Result::Loaded, Result::NoAccess, Result::NoAccess, 0, 1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto library = std::make_unique<test::FakeAspi>();
        auto builtIn = std::make_unique<test::FakeAspi>();
        library->loadResult = c.library;
        builtIn->loadResult = c.builtIn;
        // Taken before the pointers are moved into the loader. The move does not relocate the
        // fakes, so these references hold as long as the loader lives.
        test::FakeAspi& lib = *library;
        test::FakeAspi& own = *builtIn;
        std::vector<std::string> notes;
        ChoosingAspiLoader loader([&] { return c.manager; }, std::move(library), std::move(builtIn),
                                  [&](const std::string& text) { notes.push_back(text); });
        AspiEntryPoints entry;
        EXPECT_EQ(loader.Load(entry), c.expected);
        EXPECT_EQ(lib.loads, c.libraryLoads);
        EXPECT_EQ(own.loads, c.builtInLoads);
        // The manager tried last counts as the active one even when its load failed, as in the row
        // where the ports are refused.
        EXPECT_EQ(loader.Active(), c.builtInLoads ? static_cast<AspiLoader*>(&own) : &lib);
        EXPECT_EQ(!notes.empty(), c.noted);

        // Unload reaches the manager in use; the library passed over was
        // already let go when the built-in manager was tried.
        const int libraryUnloads = lib.unloads, builtInUnloads = own.unloads;
        loader.Unload();
        // Only the growth caused by this one Unload counts.
        EXPECT_EQ(lib.unloads - libraryUnloads, c.builtInLoads ? 0 : 1);
        EXPECT_EQ(own.unloads - builtInUnloads, c.builtInLoads ? 1 : 0);
        EXPECT_EQ(loader.Active(), nullptr);
    }
}

// The setting is read on every load, so a change takes effect at the next search.
TEST(ChoosingAspiLoader, SettingIsReadOnEveryLoad) {
    // The lambda below captures this variable by reference, so the later assignment reaches the
    // loader without building a new one.
    ScsiManager setting = ScsiManager::Aspi;
    auto library = std::make_unique<test::FakeAspi>();
    auto builtIn = std::make_unique<test::FakeAspi>();
    test::FakeAspi& lib = *library;
    test::FakeAspi& own = *builtIn;
    ChoosingAspiLoader loader([&] { return setting; }, std::move(library), std::move(builtIn));
    AspiEntryPoints entry;
    loader.Load(entry);
    setting = ScsiManager::PassThrough;
    loader.Load(entry);
    // One load each: the second Load went straight to the built-in manager and did not try the
    // library again.
    EXPECT_EQ(lib.loads, 1);
    EXPECT_EQ(own.loads, 1);
    EXPECT_EQ(lib.unloads, 1) << "the earlier manager is let go before the next load";
}

// A request the manager may still write into keeps the manager in use loaded
// (the library or the built-in one), and only that one.
TEST(ChoosingAspiLoader, KeepLoadedReachesTheManagerInUse) {
    for (const ScsiManager manager : {ScsiManager::Aspi, ScsiManager::PassThrough}) {
        SCOPED_TRACE(manager == ScsiManager::Aspi ? "library" : "built-in manager");
        auto library = std::make_unique<test::FakeAspi>();
        auto builtIn = std::make_unique<test::FakeAspi>();
        // Both references are picked while the pointers still own the fakes; after the move they
        // would be null.
        test::FakeAspi& inUse = manager == ScsiManager::Aspi ? *library : *builtIn;
        test::FakeAspi& other = manager == ScsiManager::Aspi ? *builtIn : *library;
        ChoosingAspiLoader loader([&] { return manager; }, std::move(library), std::move(builtIn));
        AspiEntryPoints entry;
        ASSERT_EQ(loader.Load(entry), Result::Loaded);
        // Has to come before Unload: the fake counts a release for each Unload that finds kept
        // still false.
        loader.KeepLoaded();
        loader.Unload();
        EXPECT_TRUE(inUse.kept);
        // Unload may still be called on the manager; what must not happen is that it lets go.
        EXPECT_EQ(inUse.releases, 0) << "the manager was let go under a pending request";
        EXPECT_FALSE(other.kept);
    }
}

}  // namespace
}  // namespace fw
