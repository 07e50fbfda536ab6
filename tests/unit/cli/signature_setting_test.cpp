// The settings file's [Security] RequireSignature as the command line reads it (all platforms).
#include <gtest/gtest.h>

#include "cli/signature_gate.h"

namespace fw {
namespace {

TEST(IniValue, FindsTheKeyOfItsSectionOnly) {
    const std::string text =
        "; comment\n"
        "RequireSignature=ON\n"  // before any section
        "[Other]\nRequireSignature=ON\n"
        "[ security ]\r\n"
        "  requiresignature =  Yes  \r\n"
        "[Later]\nRequireSignature=OFF\n";
    EXPECT_EQ(IniValue(text, "Security", "RequireSignature"), "Yes");
    EXPECT_EQ(IniValue(text, "Later", "RequireSignature"), "OFF");
    EXPECT_EQ(IniValue(text, "Missing", "RequireSignature"), "");
    EXPECT_EQ(IniValue("[Security]\nRequireSignature", "Security", "RequireSignature"), "");
}

}  // namespace
}  // namespace fw
