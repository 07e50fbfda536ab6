// The command line's stoppable ASPI manager over the machine's choice of
// manager: a request to keep the manager loaded gets through both (all platforms).
#include <gtest/gtest.h>

#include <memory>

#include "cli/interrupt.h"
#include "scsi/manager_choice.h"
#include "unit/scsi/fake_aspi.h"

namespace fw {
namespace {

// As the command line stacks them on Windows: the stop guard over the choice
// between WNASPI32.DLL and the built-in manager.
TEST(InterruptibleAspi, KeepLoadedReachesTheMachinesManager) {
    auto library = std::make_unique<test::FakeAspi>();
    test::FakeAspi& manager = *library;
    ChoosingAspiLoader choice([] { return ScsiManager::Auto; }, std::move(library),
                              std::make_unique<test::FakeAspi>());
    InterruptibleAspi stoppable(choice);
    AspiEntryPoints entry;
    ASSERT_EQ(stoppable.Load(entry), AspiLoader::LoadResult::Loaded);
    stoppable.KeepLoaded();
    stoppable.Unload();
    EXPECT_TRUE(manager.kept);
    EXPECT_EQ(manager.releases, 0) << "the manager was let go under a pending request";
}

}  // namespace
}  // namespace fw
