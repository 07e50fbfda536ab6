// What a pending final request costs the dialog program: a measurement, run
// only by tools/measure-wait-cost.sh (Windows, under Wine).
//
// It marks the start and the end of the wait on standard output; the script
// reads the program's processor time from the host at those two marks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "driver/aspi_override.h"
#include "driver/host_files.h"
#include "driver/program.h"
#include "driver/sample_files.h"
#include "res/resource.h"

namespace fw::gui {
namespace {

TEST(WaitCost, FinalRequestPendingForTheGivenSeconds) {
    const char* seconds = std::getenv("FW_MEASURE_WAIT_SECONDS");
    if (seconds == nullptr) GTEST_SKIP() << "a measurement: tools/measure-wait-cost.sh runs it";
    const int wait = std::atoi(seconds);
    ASSERT_GT(wait, 0) << "FW_MEASURE_WAIT_SECONDS: a whole number of seconds";
    ScopedAspiLoadOrder loadOrder{"native"};
    HostFolder folder("fw-wait", "cost", HostFolder::AtEnd::Remove);
    WriteText(folder.File("scsi.conf"), "device = 0:0 type=0x06 vendor=\"Q.L.Z.  \" product=\"JQ-Z4077 nfb\"\n"
                                        "commit_delay_ms = " + std::to_string((wait + 2) * 1000) + "\n");
    auto app = Program::Start({.environment = {{"FWSIM_RECORD", folder.File("scsi")},
                                               {"FWSIM_CONFIG", folder.File("scsi.conf")}}});

    std::vector<uint8_t> image(0x70000, 0xFF);
    const std::string marks = "JQ-Z4077 UNIT = MECHA-CONTROL VERSION = 1.23";
    std::copy(marks.begin(), marks.end(), image.begin() + 0x40);
    app.Click(IDC_OPEN_FILE);
    app.WaitFileDialog().Choose(WriteTempFile("wait_cost.mot", S2Text(image, 0x70000)));
    app.WaitCommandEnd();

    app.Click(IDC_TRANSFER_FILE);
    WaitUntil([&] { return app.Text(IDC_RESULT).rfind("Now Writing...", 0) == 0; }, "the countdown",
              app.ProcessId());
    // Nothing here may ask the program anything while it is measured: every
    // question (a control's text) is a message it must wake for and answer.
    std::printf("MEASURE start pid=%lu\n", static_cast<unsigned long>(app.ProcessId()));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(wait));
    std::printf("MEASURE end\n");
    std::fflush(stdout);
    EXPECT_EQ(app.Text(IDC_RESULT).rfind("Now Writing...", 0), 0u) << "the request ended before the measurement did";
    app.WaitText(IDC_RESULT, "Completed.", 30 * 1000);
    app.WaitCommandEnd();
}

}  // namespace
}  // namespace fw::gui
