// Loading WNASPI32.DLL by name: Wine's own manager answers here (Win32).
#include <gtest/gtest.h>

#include "scsi/aspi_loader_win32.h"
#include "scsi/scanner_discovery.h"
#include "support/recording_host.h"
#include "unit/scsi/fake_aspi.h"

namespace fw {
namespace {

TEST(Wnaspi32Loader, FindsBothEntryPointsAndReleasesTheLibrary) {
    Wnaspi32Loader loader;
    AspiEntryPoints entry;
    const AspiLoader::LoadResult result = loader.Load(entry);
    if (result == AspiLoader::LoadResult::NoLibrary)
        GTEST_SKIP() << "no ASPI manager on this machine (WINEDLLOVERRIDES=wnaspi32=d?)";
    ASSERT_EQ(result, AspiLoader::LoadResult::Loaded);
    ASSERT_TRUE(entry.getSupportInfo);
    ASSERT_TRUE(entry.sendCommand);
    const uint32_t support = entry.getSupportInfo();
    EXPECT_EQ(support >> 16, 0u);  // only the status and the adapter count are set
    loader.Unload();
    loader.Unload();  // harmless twice
}

TEST(Wnaspi32Loader, ASearchThroughItEndsWithAMessage) {
    // Wine's manager without SCSI devices reports "not ready" or no adapters;
    // either way the search fails with a message and nothing hangs.
    Wnaspi32Loader loader;
    test::RecordingHost host;
    ScsiLink link{loader, host};
    EXPECT_EQ(FindScanner(link, Owner::MainDialog), 0);
    ASSERT_EQ(host.warnings.size(), 1u);
    const std::string& text = host.warnings[0].text;
    EXPECT_TRUE(text == "ASPI for Windows is not initialized !!" || text == "No Target Device !!" ||
                text == "Load Library error !!")
        << text;
    ReleaseAspi(link);
}

}  // namespace
}  // namespace fw
