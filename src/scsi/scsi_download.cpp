// Sending a firmware image to the scanner over SCSI (all platforms).
#include "scsi/scsi_download.h"

#include <cstring>
#include <iterator>

#include "core/deadline.h"

#include "scsi/ready_test.h"
#include "scsi/scanner_discovery.h"
#include "scsi/scanner_messages.h"
#include "scsi/scsi_request.h"

namespace fw {
namespace {

inline constexpr uint32_t kBlockSize = 8192;
inline constexpr int kPasses = 3;
inline constexpr int kProductLength = 16;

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

void Report(ScsiLink& link, uint8_t key, uint8_t asc, uint8_t ascq) {
    ReportScannerError(link.host, Owner::MainDialog, key, asc, ascq);
}

void ReportNoAnswer(ScsiLink& link) { Report(link, kOwnCodeKey, 0x00, kNoAnswerInTime); }

// The message for a request that did not succeed: no answer in time, the
// scanner busy, or the sense (all 0, "No sense !", when there was none).
// Returns the request's outcome.
Outcome ReportFailure(ScsiLink& link, const Outcome& outcome) {
    // A stop is the user's own doing: the command line says where it happened.
    if (outcome.cause == Cause::Stopped) return outcome;
    if (outcome.cause == Cause::TimedOut)
        ReportNoAnswer(link);
    else if (outcome.cause == Cause::Busy)
        Report(link, kOwnCodeKey, 0x00, kScannerBusy);
    else
        Report(link, outcome.sense.key, outcome.sense.asc, outcome.sense.ascq);
    return outcome;
}

// Decides whether the image may go to this scanner and to which unit.
bool CheckImage(ScsiLink& link, AppState& app) {
    FirmwareImage& image = app.image;
    // The passes read sumAddress + 1 bytes of the image.
    if (!image.Allocated() || image.sumAddress >= image.bytes.size()) return false;
    const ProductLetters letters = ReadProductLetters(link.identity.product);
    if (!AcceptsImage(ScannerClass(link.identity.product), image.kind, letters)) return false;
    if (IsImprinterImage(image.kind)) {
        const bool post = app.options.postImprinter == 1;
        image.targetUnit = post ? 2 : 3;
        if (post ? !letters.hasPostImprinter : !letters.hasPreImprinter) return false;
    }
    return true;
}

// One pass over the image; false once a block has failed, with its outcome in `failed`.
bool SendPass(ScsiLink& link, const FirmwareImage& image, Outcome& failed) {
    const uint32_t total = image.sumAddress + 1;
    uint32_t remaining = total;
    uint32_t offset = 0;
    while (remaining != 0) {
        const uint32_t length = remaining < kBlockSize ? remaining : kBlockSize;
        remaining -= length;
        const Outcome r = SendRequest(
            link, WriteMicrocodeCommand(link, link.target.target, length,
                                        image.bytes.data() + offset, offset, image.targetUnit));
        if (!r.Ok()) {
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
        case 3: return kind == 5 || (IsImprinterImage(kind) && imprinter);
        case 4: return kind == 7 || (IsImprinterImage(kind) && imprinter);
        default: return false;
    }
}

int CountdownSeconds(ImageKind kind) {
    return kind < std::size(kCountdownByKind) ? kCountdownByKind[kind] : 0;
}

Outcome WaitUntilReady(ScsiLink& link) {
    const ReadyAnswer answer = TestUntilReady(link, DownloadReadyPolicy(link));
    if (answer.ready) return {};
    const Outcome& outcome = answer.last;
    if (outcome.cause == Cause::Stopped) return outcome;
    if (outcome.cause == Cause::TimedOut) {
        ReportNoAnswer(link);
        return outcome;
    }
    if (outcome.cause == Cause::CheckCondition)
        Report(link, outcome.sense.key, outcome.sense.asc, outcome.sense.ascq);
    else
        Report(link, kOwnCodeKey, 0x00, kScannerBusy);
    return outcome;
}

Outcome AcceptImage(ScsiLink& link, AppState& app) {
    if (CheckImage(link, app)) return {};
    Report(link, kOwnCodeKey, kDownloadAsc, kWrongImage);
    return Failed(Step::Accept, Cause::WrongImage);
}

Outcome SendImage(ScsiLink& link, const AppState& app) {
    const FirmwareImage& image = app.image;
    // Nothing of the firmware goes out unless the scanner took the window.
    if (const Outcome r = SendRequest(link, SetWindowCommand(link, link.target.target)); !r.Ok())
        return ReportFailure(link, r);
    bool sent = false;
    Outcome failed;
    for (int pass = 1; pass <= kPasses && !sent; ++pass) {
        if (pass > 1 && link.passAgain) link.passAgain(pass, kPasses);
        sent = SendPass(link, image, failed);
        // A scanner that left a block unanswered is not asked again.
        if (!sent && (failed.cause == Cause::TimedOut || failed.cause == Cause::Stopped)) break;
    }
    if (!sent) return ReportFailure(link, failed);
    return {};
}

Outcome CommitImage(ScsiLink& link, AppState& app) {
    const FirmwareImage& image = app.image;
    app.countdown.seconds = CountdownSeconds(image.kind);
    app.countdown.active = 1;
    ScsiCommand request = WriteMicrocodeCommand(link, link.target.target, 0, image.bytes.data(), 0, image.targetUnit);
    request.step = Step::Commit;
    request.timeoutMs = link.commitTimeoutMs;
    // Once the scanner is storing its firmware, a stop waits for it to finish.
    request.waitThroughStop = true;
    const Outcome r = SendRequest(link, request);
    app.countdown.active = 0;
    if (!r.Ok()) return ReportFailure(link, r);
    return {};
}

Outcome TransferScsi(ScsiLink& link, AppState& app) {
    BusyCursor busy(link.host);
    if (Outcome o = FindScannerOutcome(link, Owner::MainDialog); !o.Ok()) return o;
    if (Outcome o = WaitUntilReady(link); !o.Ok()) return o;
    if (Outcome o = AcceptImage(link, app); !o.Ok()) return o;
    if (Outcome o = SendImage(link, app); !o.Ok()) return o;
    return CommitImage(link, app);
}

int DownloadScsi(ScsiLink& link, AppState& app) { return TransferScsi(link, app).Ok() ? 1 : 0; }

}  // namespace fw
