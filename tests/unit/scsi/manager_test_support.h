// What the tests of our own ASPI managers share: a device's INQUIRY reply,
// a loaded link and a kind-5 image to download (all platforms).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "scsi/aspi.h"
#include "scsi/scsi_link.h"

namespace fw::test {

// The 96 bytes a device answers INQUIRY with; vendor 8 and product 16
// characters, revision "1.00".
inline std::vector<uint8_t> InquiryReply(uint8_t type, const std::string& vendor, const std::string& product) {
    std::vector<uint8_t> reply(96, 0);
    reply[0] = type;
    std::memcpy(reply.data() + 8, vendor.data(), 8);
    std::memcpy(reply.data() + 16, product.data(), 16);
    std::memcpy(reply.data() + 32, "1.00", 4);
    return reply;
}

// Loads the link's manager and hands its entry points to the link.
inline ::testing::AssertionResult LoadManager(ScsiLink& link) {
    AspiEntryPoints entry;
    const AspiLoader::LoadResult result = link.loader.Load(entry);
    if (result != AspiLoader::LoadResult::Loaded)
        return ::testing::AssertionFailure() << "load result " << static_cast<int>(result);
    link.entry = entry;
    return ::testing::AssertionSuccess();
}

// A loaded kind-5 image whose bytes differ from block to block, so a block
// sent to the wrong offset shows.
inline void LoadKind5Image(AppState& app) {
    app.image.bytes.assign(kImageSize, 0);
    for (size_t i = 0; i < kImageSize; ++i) app.image.bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    app.image.kind = 5;
    app.image.sumAddress = 0x6FFFF;
    app.image.loaded = LoadState::Loaded;
}

}  // namespace fw::test
