// Which SCSI manager the real program uses, as [SCSI] Manager and the machine
// allow: an ASPI manager DLL when one loads, the built-in pass-through manager
// (no SCSI ports under Wine) otherwise (Windows, under Wine).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "driver/aspi_override.h"
#include "driver/host_files.h"
#include "driver/program.h"
#include "res/resource.h"

namespace fw::gui {
namespace {

TEST(ScsiManager, SettingAndMachineDecideWhatTheAboutBoxFinds) {
    struct Case {
        const char* name;
        std::optional<std::string> settings;
        const char* loadOrder;  // of WNASPI32.DLL: "native" the simulated scanner beside the program
        const char* message;    // none: the scanner is found
        const char* hostId;
    };
    const Case cases[] = {
        {"no manager DLL, no SCSI port", std::nullopt, "", "Load Library error !!", "No device !"},
        {"built-in manager forced past the DLL", "[SCSI]\r\nManager=PassThrough\r\n", "native",
         "Load Library error !!", "No device !"},
        {"ASPI forced, DLL beside the program", "[SCSI]\r\nManager=ASPI\r\n", "native", nullptr, "#0"},
        {"unknown value means Auto", "[SCSI]\r\nManager=Other\r\n", "native", nullptr, "#0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostFolder folder("fw-manager", "about");
        WriteText(folder.File("scsi.conf"), "");
        ScopedAspiLoadOrder loadOrder(c.loadOrder);
        auto app = Program::Start({.settings = c.settings,
                                   .environment = {{"FWSIM_CONFIG", folder.File("scsi.conf")},
                                                   {"FWSIM_RECORD", folder.File("scsi")}}});
        app.Click(IDC_ABOUT);
        if (c.message) {
            MessageDialog box = app.WaitMessageBox();
            EXPECT_EQ(box.caption, "Source Message");
            EXPECT_EQ(box.text, c.message);
            box.Ok();
        }
        Dialog about = app.WaitDialog("About");
        EXPECT_EQ(about.Text(IDC_ABOUT_HOST_ID), c.hostId);
        about.Click(IDOK);
        about.WaitClosed();
    }
}

}  // namespace
}  // namespace fw::gui
