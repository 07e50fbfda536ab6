// One device's send, as the command runs it for one scanner and as each worker of a many-device run calls it (all platforms).
#pragma once

#include <functional>

#include "cli/cli_commands.h"
#include "cli/send_report.h"
#include "cli/simulation.h"

namespace fw {

// What a worker of a many-device run brings to its device's send.
struct SendHooks {
    // The run's one simulated scanner, shared by its workers (null: the
    // device's own, opened from --simulate, or the machine's).
    Simulation* simulation = nullptr;
    // The one question for every device, asked once every device has been
    // looked at: given this device's look, true to write. Unset: the device's
    // own summary and question.
    std::function<bool(const SendReport& report, const FirmwareImage& image)> ask;
};

// Sends context.args.files[0] to the device that context.args names (its
// first --device or --serial), from reading the file to the history line.
// Everything goes out through `context` (its streams and host); `report` says
// what became of it. Returns the device's exit code.
int SendToDevice(CliContext& context, SendReport& report, const SendHooks& hooks = {});

// send with several devices (--device or --serial repeated, --all, --plan):
// one worker per device, all at once (send_many.cpp).
bool ManyDevices(const CliArgs& args);
int RunSendMany(CliContext& context);

}  // namespace fw
