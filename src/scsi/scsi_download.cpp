// Sending a firmware image to the scanner over SCSI (all platforms).
#include "scsi/scsi_download.h"

#include <cstring>
#include <iterator>

#include "core/deadline.h"

#include "scsi/scanner_discovery.h"
#include "scsi/scanner_messages.h"
#include "scsi/scsi_request.h"

namespace fw {
namespace {

inline constexpr uint32_t kBlockSize = 8192;
inline constexpr int kReadyAttempts = 11;
inline constexpr int kPasses = 3;
inline constexpr int kProductLength = 16;
inline constexpr int64_t kPatiencePeriodMs = 1000;
inline constexpr ScsiResult kTargetBusy = 0x0008;

struct ClassEntry {
    const char* prefix;
    size_t length;
    int scannerClass;
};

// The 9-character entries are tried before the 7-character ones.
constexpr ClassEntry kClassTable[] = {
    {"JQ-ZT52GT", 9, 1}, {"JQ-ZT57GT", 9, 1}, {"JQ-ZT42GT", 9, 1}, {"JQ-ZT47GT", 9, 1},
    {"VX-ZT42GT", 9, 1}, {"VX-ZT47GT", 9, 1}, {"VX-ZT52GT", 9, 1}, {"VX-ZT57GT", 9, 1},
    {"JQ-ZT31", 7, 1},   {"MW7H-PA", 7, 1},   {"JQ-ZT96", 7, 2},   {"JQ-Z407", 7, 3},
    {"JQ-Z802", 7, 4},
};

constexpr int kCountdownByKind[] = {0, 50, 11, 230, 130, 16, 230, 16, 230};

// Restores the cursor on every way out of the download.
class BusyCursor {
public:
    explicit BusyCursor(Host& host) : host_(host) { host_.SetBusyCursor(); }
    ~BusyCursor() { host_.RestoreCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    Host& host_;
};

// A request did its work only when the manager completed it and the target
// answered GOOD, CONDITION MET or INTERMEDIATE. Anything else (BUSY, RESERVATION
// CONFLICT, TASK SET FULL, CHECK CONDITION, a transport failure) failed.
bool Done(ScsiResult r) { return r < 0x0100 && TargetStatusDone(static_cast<uint8_t>(r)); }

void Report(ScsiLink& link, uint8_t key, uint8_t asc, uint8_t ascq) {
    ReportScannerError(link.host, Owner::MainDialog, key, asc, ascq);
}

void ReportSense(ScsiLink& link) {
    Report(link, link.lastSense.key, link.lastSense.asc, link.lastSense.ascq);
}

void ReportNoAnswer(ScsiLink& link) { Report(link, kOwnCodeKey, 0x00, kNoAnswerInTime); }

void ReportWrongImage(ScsiLink& link) { Report(link, kOwnCodeKey, kDownloadAsc, kWrongImage); }

// The message for a request that did not succeed: no answer in time, the
// scanner busy, or the sense (all 0, "No sense !", when there was none).
void ReportFailure(ScsiLink& link, ScsiResult r) {
    if (link.timedOut)
        ReportNoAnswer(link);
    else if (r == kTargetBusy)
        Report(link, kOwnCodeKey, 0x00, kScannerBusy);
    else
        ReportSense(link);
}

// Decides whether the image may go to this scanner and to which unit.
bool CheckImage(ScsiLink& link, AppState& app) {
    FirmwareImage& image = app.image;
    // The passes read sumAddress + 1 bytes of the image.
    if (!image.Allocated() || image.sumAddress >= image.bytes.size()) return false;
    const ProductLetters letters = ReadProductLetters(link.identity.product);
    if (!AcceptsImage(ScannerClass(link.identity.product), image.kind, letters)) return false;
    if (image.kind == 6 || image.kind == 8) {
        const bool post = app.options.postImprinter == 1;
        image.targetUnit = post ? 2 : 3;
        if (post ? !letters.hasPostImprinter : !letters.hasPreImprinter) return false;
    }
    return true;
}

// One pass over the image; false once a block has failed, with its result in `failed`.
bool SendPass(ScsiLink& link, const FirmwareImage& image, ScsiResult& failed) {
    const uint32_t total = image.sumAddress + 1;
    uint32_t remaining = total;
    uint32_t offset = 0;
    while (remaining != 0) {
        const uint32_t length = remaining < kBlockSize ? remaining : kBlockSize;
        remaining -= length;
        const ScsiResult r = WriteMicrocode(link, link.target.target, length,
                                            image.bytes.data() + offset, offset, image.targetUnit);
        if (!Done(r)) {
            failed = r;
            return false;
        }
        offset += kBlockSize;
        // 64-bit so that remaining * 100 cannot wrap for any image size.
        const uint64_t left = uint64_t{remaining} * 100 / total;
        link.host.ShowProgress(static_cast<int>(100 - left));
        link.host.PumpMessages();
    }
    return true;
}

// Whether a failed ready test is one that waiting may cure.
bool IsBecomingReady(ScsiResult r, const LastSense& s) {
    if (r == kTargetBusy) return true;
    return (r & kScsiFailedMask) == kScsiCheckCondition && s.key == 0x02 && s.asc == 0x04 && s.ascq == 0x01;
}

}  // namespace

ProductLetters ReadProductLetters(const char* product16) {
    ProductLetters letters;
    for (int i = 0; i < kProductLength; ++i) {
        letters.hasNumbering |= product16[i] == 'n';
        letters.hasPreImprinter |= product16[i] == 'f';
        letters.hasPostImprinter |= product16[i] == 'b';
    }
    return letters;
}

int ScannerClass(const char* product) {
    for (const ClassEntry& entry : kClassTable)
        if (std::strncmp(product, entry.prefix, entry.length) == 0) return entry.scannerClass;
    return 0;
}

bool AcceptsImage(int scannerClass, ImageKind kind, const ProductLetters& letters) {
    const bool imprinter = letters.hasPreImprinter || letters.hasPostImprinter;
    switch (scannerClass) {
        case 1: return kind == 1;
        case 2: return kind == 2 || kind == 4 || (kind == 3 && letters.hasNumbering);
        case 3: return kind == 5 || ((kind == 6 || kind == 8) && imprinter);
        case 4: return kind == 7 || ((kind == 6 || kind == 8) && imprinter);
        default: return false;
    }
}

int CountdownSeconds(ImageKind kind) {
    return kind < std::size(kCountdownByKind) ? kCountdownByKind[kind] : 0;
}

bool WaitUntilReady(ScsiLink& link) {
    // Up to eleven TEST UNIT READY, one straight after the other; then, with
    // patience, one a second while the scanner is still becoming ready.
    Deadline patience(link.readyPatienceMs);
    for (int attempt = 1;; ++attempt) {
        const ScsiResult r = TestUnitReady(link, link.target.target);
        if (r == 0) return true;
        if (link.timedOut) {
            ReportNoAnswer(link);
            return false;
        }
        const bool checkCondition = (r & kScsiFailedMask) == kScsiCheckCondition;
        const LastSense& s = link.lastSense;
        if (checkCondition && IsToleratedCondition(s.key, s.asc, s.ascq)) return true;
        if (attempt < kReadyAttempts) continue;
        if (link.readyPatienceMs > 0 && IsBecomingReady(r, s) && !patience.Expired()) {
            Pause(link, kPatiencePeriodMs);
            continue;
        }
        if (checkCondition)
            ReportSense(link);
        else
            Report(link, kOwnCodeKey, 0x00, kScannerBusy);
        return false;
    }
}

bool AcceptImage(ScsiLink& link, AppState& app) {
    if (CheckImage(link, app)) return true;
    ReportWrongImage(link);
    return false;
}

bool SendImage(ScsiLink& link, const AppState& app) {
    const FirmwareImage& image = app.image;
    const uint8_t target = link.target.target;
    // Nothing of the firmware goes out unless the scanner took the window.
    if (const ScsiResult r = SetWindow(link, target); !Done(r)) {
        ReportFailure(link, r);
        return false;
    }
    bool sent = false;
    ScsiResult failed = 0;
    for (int pass = 1; pass <= kPasses && !sent; ++pass) {
        sent = SendPass(link, image, failed);
        if (!sent && link.timedOut) {
            ReportNoAnswer(link);
            return false;
        }
    }
    if (!sent) {
        ReportFailure(link, failed);
        return false;
    }
    return true;
}

bool CommitImage(ScsiLink& link, AppState& app) {
    const FirmwareImage& image = app.image;
    app.countdown.seconds = CountdownSeconds(image.kind);
    app.countdown.active = 1;
    const ScsiResult r = WriteMicrocode(link, link.target.target, 0, image.bytes.data(), 0, image.targetUnit,
                                        link.commitTimeoutMs);
    app.countdown.active = 0;
    if (!Done(r)) {
        ReportFailure(link, r);
        return false;
    }
    return true;
}

int DownloadScsi(ScsiLink& link, AppState& app) {
    BusyCursor busy(link.host);
    if (!FindScanner(link, Owner::MainDialog)) return 0;
    if (!WaitUntilReady(link)) return 0;
    if (!AcceptImage(link, app)) return 0;
    if (!SendImage(link, app)) return 0;
    return CommitImage(link, app) ? 1 : 0;
}

}  // namespace fw
