// Sending a firmware image to the scanner over SCSI (all platforms).
#pragma once

#include <cstdint>

#include "core/app_state.h"
#include "scsi/scsi_link.h"

namespace fw {

// What the scanner's product identification tells about its options: looked
// for in all 16 bytes, also behind a NUL.
struct ProductLetters {
    bool hasNumbering = false;      // 'n'
    bool hasPreImprinter = false;   // 'f'
    bool hasPostImprinter = false;  // 'b'
};

ProductLetters ReadProductLetters(const char* product16);

// 1..4 by the beginning of the product identification, 0 for none.
int ScannerClass(const char* product);

// Whether a scanner of `scannerClass` with `letters` takes an image of `kind`
// (before the imprinter choice of kinds 6 and 8).
bool AcceptsImage(int scannerClass, ImageKind kind, const ProductLetters& letters);

// Seconds of the countdown shown while the scanner stores an image of `kind`; 0 for none.
int CountdownSeconds(ImageKind kind);

// The steps of DownloadScsi, for a caller that finds the scanner its own way
// (link.target and link.identity naming it) or looks between the steps. Each
// returns what became of it; a failure has been shown (owned by the main dialog).
//  - WaitUntilReady: up to 11 TEST UNIT READY; with link.readyPatienceMs, then
//    one a second while the scanner answers "becoming ready" or BUSY.
//  - AcceptImage: whether the image suits this scanner and its options; sets
//    app.image.targetUnit for kinds 6 and 8.
//  - SendImage: SET WINDOW and the blocks, in up to three passes.
//  - CommitImage: the final request, with app.countdown running meanwhile.
Outcome WaitUntilReady(ScsiLink& link);
Outcome AcceptImage(ScsiLink& link, AppState& app);
Outcome SendImage(ScsiLink& link, const AppState& app);
Outcome CommitImage(ScsiLink& link, AppState& app);

// The Transfer File command over SCSI: finds the scanner, waits until it is
// ready, checks that the image suits it, sends the image in 8192-byte blocks
// (up to three passes) and the final request with the countdown running.
// Each failure has been shown (owned by the main dialog) when it returns.
// Changes app.image.targetUnit for kinds 6 and 8. After a failure the caller
// releases the manager (ReleaseAspi).
Outcome TransferScsi(ScsiLink& link, AppState& app);

// TransferScsi as the dialog calls it: 1 on success, 0 after a failure.
int DownloadScsi(ScsiLink& link, AppState& app);

}  // namespace fw
