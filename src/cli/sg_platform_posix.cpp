// The command line's SCSI side on Linux: the SG_IO manager, its device nodes and what is missing without them (Linux).
#include "cli/sg_platform_posix.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fw {
namespace {

// Why the SCSI generic driver offered nothing usable, from the notes of the last load.
std::string ExplainNoDevices(const std::vector<std::string>& notes) {
    if (notes.empty())
        return "no SCSI device to talk to: this Linux system has no /dev/sg device (no SCSI device is attached, "
               "or the sg driver is not loaded: modprobe sg)";
    return "no SCSI device to talk to: no /dev/sg device could be used: " + notes.front() +
           (notes.size() > 1 ? " (and " + std::to_string(notes.size() - 1) + " more)" : "") +
           "; read-write access is needed: the fwload-cli package gives a scanner's node to the group scanner "
           "(adduser USER scanner, then log in again), or run as root";
}

// The SCSI generic driver's character devices all have this major number.
constexpr unsigned kSgMajor = 21;

std::string NotSgNode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISCHR(st.st_mode) && major(st.st_rdev) == kSgMajor) return {};
    if (S_ISCHR(st.st_mode)) return "a character device of another driver, not a SCSI generic (sg) node";
    if (S_ISREG(st.st_mode)) return "a regular file, not a SCSI generic (sg) node";
    if (S_ISDIR(st.st_mode)) return "a folder, not a SCSI generic (sg) node";
    if (S_ISBLK(st.st_mode)) return "a block device, not a SCSI generic (sg) node";
    return "not a SCSI generic (sg) node";
}

}  // namespace

void UseSgDevices(CliPlatform& platform, SgSystemCalls calls) {
    auto notes = std::make_shared<std::vector<std::string>>();
    platform.makeAspiLoader = [notes, calls] {
        notes->clear();
        return std::make_unique<SgAspiLoader>(calls, [notes](const std::string& text) { notes->push_back(text); });
    };
    platform.deviceNodes = [](AspiLoader& loader) {
        std::vector<DeviceNode> nodes;
        if (auto* sg = dynamic_cast<SgAspiLoader*>(&loader))
            for (const SgDevice& d : sg->Devices())
                nodes.push_back({static_cast<uint8_t>(d.adapter), static_cast<uint8_t>(d.scsiId), d.path});
        return nodes;
    };
    platform.explainNoManager = [notes] { return ExplainNoDevices(*notes); };
    platform.notScsiNode = NotSgNode;
}

}  // namespace fw
