// libFuzzer target: an ASPI manager whose completions, INQUIRY data, sense data
// and unit-version replies come from the fuzzer, driven through discovery, the
// SCSI download, the scanner messages and the About texts (native, clang).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "about/about_fields.h"
#include "about/scanner_info.h"
#include "core/app_state.h"
#include "core/host.h"
#include "scsi/scanner_discovery.h"
#include "scsi/scsi_download.h"
#include "scsi/scsi_request.h"

namespace {

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// Reads the fuzzer's input a byte at a time; 0 once it is used up.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool Empty() const { return pos_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The manager. Each execute request takes one control byte from the input:
// bits 0-2 choose how it ends (GOOD; another target status; CHECK CONDITION
// with sense from the input; a transport failure; never, until aborted), and
// INQUIRY and the version read take their reply bytes from the input. Once
// the input is used up every request ends GOOD with zero data, so a run always
// ends. Like the simulated scanner, it keeps the blocks of WRITE BUFFER
// requests that it took and stores them on a good final request.
class FuzzManager : public fw::AspiLoader {
public:
    // `assembled` and `stored` are lent for the run, emptied: their storage is
    // kept from one input to the next, so no input allocates the image anew.
    FuzzManager(Input& in, std::vector<uint8_t>& assembledStore, std::vector<uint8_t>& storedStore)
        : assembled(assembledStore), stored(storedStore), in_(in) {
        assembled.clear();
        stored.clear();
    }

    LoadResult Load(fw::AspiEntryPoints& entry) override {
        Check(!loaded || kept);  // loaded twice without a release in between
        if (in_.Byte() == 0xFE) return LoadResult::NoLibrary;
        loaded = true;
        entry.getSupportInfo = [this] {
            const uint8_t b = in_.Byte();
            return b == 0xFD ? 0x0E800u : 0x0100u | static_cast<uint32_t>(b % 3 + 1);
        };
        entry.sendCommand = [this](void* block) { return Send(block); };
        return LoadResult::Loaded;
    }
    void Unload() override {
        if (!kept) loaded = false;
    }
    void KeepLoaded() override { kept = true; }

    // Completes every request still held, as a manager eventually does. A
    // block the product freed or reused meanwhile shows as a use after free.
    void CompleteHeld() {
        for (fw::SRB_ExecSCSICmd* srb : held_) srb->SRB_Status = fw::SS_ABORTED;
        held_.clear();
    }

    bool loaded = false;
    bool kept = false;
    std::vector<uint8_t>& assembled;
    std::vector<uint8_t>& stored;
    bool storedAny = false;

private:
    uint32_t Send(void* block) {
        auto* header = static_cast<fw::SRB_Header*>(block);
        if (header->SRB_Cmd == fw::SC_ABORT_SRB) {
            auto* abort = static_cast<fw::SRB_Abort*>(block);
            // Half of the aborts end the request at once; the others leave it held.
            if (in_.Byte() & 1) {
                auto it = std::find(held_.begin(), held_.end(), abort->SRB_ToAbort);
                if (it != held_.end()) {
                    (*it)->SRB_Status = fw::SS_ABORTED;
                    held_.erase(it);
                }
            }
            abort->SRB_Status = fw::SS_COMP;
            return fw::SS_COMP;
        }
        Check(header->SRB_Cmd == fw::SC_EXEC_SCSI_CMD);
        auto* srb = static_cast<fw::SRB_ExecSCSICmd*>(block);
        Check(srb->SRB_Status == fw::SS_PENDING);
        Check(srb->SRB_BufLen == 0 || srb->SRB_BufPointer != nullptr);
        const uint8_t control = in_.Byte();
        switch (control & 7) {
            case 0:
            case 1:
            case 2:
                Fill(*srb);
                Finish(*srb, fw::SS_COMP, 0);
                break;
            case 3:
                Finish(*srb, fw::SS_COMP, in_.Byte());
                break;
            case 4: {
                std::memset(srb->SenseArea, 0, sizeof srb->SenseArea);
                for (size_t i = 0; i < fw::SENSE_LEN; ++i) srb->SenseArea[i] = in_.Byte();
                Finish(*srb, in_.Byte(), fw::kTargetCheckCondition);
                break;
            }
            case 5:
                Finish(*srb, static_cast<uint8_t>(in_.Byte() | 0x80), 0);
                break;
            default:
                if (in_.Empty()) {
                    Finish(*srb, fw::SS_COMP, 0);
                } else {
                    held_.push_back(srb);  // pending until aborted, or for ever
                }
                break;
        }
        return fw::SS_PENDING;
    }

    void Fill(fw::SRB_ExecSCSICmd& srb) {
        if (!(srb.SRB_Flags & fw::SRB_DIR_IN)) return;
        for (uint32_t i = 0; i < srb.SRB_BufLen; ++i) srb.SRB_BufPointer[i] = in_.Byte();
        if (srb.CDBByte[0] == fw::kOpInquiry && srb.SRB_BufLen > 8 && (in_.Byte() & 1)) {
            // Often enough a scanner of an accepted vendor and a known class.
            srb.SRB_BufPointer[0] = 0x06;
            std::memcpy(srb.SRB_BufPointer + 8, "Q.L.Z.  JQ-Z407 fb      ", 24);
        }
    }

    // Writes the outcome, status last, and follows the firmware as the scanner would.
    void Finish(fw::SRB_ExecSCSICmd& srb, uint8_t status, uint8_t target) {
        const bool done = status == fw::SS_COMP && fw::TargetStatusDone(target);
        if (done && srb.CDBByte[0] == fw::kOpWriteBuffer) {
            const uint32_t offset = uint32_t{srb.CDBByte[3]} << 16 | uint32_t{srb.CDBByte[4]} << 8 | srb.CDBByte[5];
            if (srb.SRB_BufLen == 0) {
                stored = assembled;
                storedAny = true;
            } else {
                if (assembled.size() < offset + srb.SRB_BufLen) assembled.resize(offset + srb.SRB_BufLen, 0xFF);
                std::memcpy(assembled.data() + offset, srb.SRB_BufPointer, srb.SRB_BufLen);
            }
        }
        srb.SRB_TargStat = target;
        if (status == fw::SS_PENDING) {
            // "Ends" pending: the request is still the manager's, ended by an abort or CompleteHeld.
            held_.push_back(&srb);
            return;
        }
        srb.SRB_Status = status;
    }

    Input& in_;
    std::vector<fw::SRB_ExecSCSICmd*> held_;
};

class CheckingHost : public fw::Host {
public:
    void ShowWarning(const char* text, const char* caption, fw::Owner, bool) override {
        Check(text != nullptr && caption != nullptr && std::strlen(text) > 0);
        ++warnings;
    }
    void ShowProgress(int percent) override { Check(percent >= 0 && percent <= 100); }
    void PumpMessages() override {}
    void SetBusyCursor() override { ++busy; }
    void RestoreCursor() override { ++restored; }

    int warnings = 0;
    int busy = 0, restored = 0;
};

fw::FirmwareImage MakeImage() {
    fw::FirmwareImage image;
    image.bytes.resize(fw::kImageSize);
    for (size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 13));
    image.kind = 5;
    image.targetUnit = 0;
    image.sumAddress = 0x1FFFF;  // kept short so that a run stays quick
    image.loaded = fw::LoadState::Loaded;
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const fw::FirmwareImage kImage = MakeImage();
    // A copy lent to each download and taken back after it, so that no input
    // copies the whole image into fresh memory; it must come back unchanged.
    static fw::FirmwareImage lent = kImage;
    static std::vector<uint8_t> assembled, stored;
    Input in(data + 1, size - 1);
    FuzzManager manager(in, assembled, stored);
    CheckingHost host;
    {
        fw::ScsiLink link(manager, host);
        // A request the manager leaves pending ends at once.
        link.requestTimeoutMs = 0;
        link.commitTimeoutMs = 0;
        link.abortGraceMs = 0;
        if (data[0] & 1) {
            fw::AppState app;
            app.image = std::move(lent);
            const int r = fw::DownloadScsi(link, app);
            lent = std::move(app.image);
            Check(lent.bytes == kImage.bytes && lent.kind == kImage.kind && lent.sumAddress == kImage.sumAddress &&
                  lent.loaded == kImage.loaded);
            Check(app.countdown.active == 0);
            Check(host.busy == 1 && host.restored == 1);
            if (r == 0) {
                Check(host.warnings >= 1);  // every failure is told
                fw::ReleaseAspi(link);
            }
            // Stored only after a download that succeeded, and then exactly the image.
            if (manager.storedAny) {
                Check(r == 1);
                const size_t length = kImage.sumAddress + 1;
                Check(manager.stored.size() == length &&
                      std::equal(manager.stored.begin(), manager.stored.end(), kImage.bytes.begin()));
            }
            if (r == 1) Check(manager.storedAny);
        } else {
            fw::AboutTexts texts;
            fw::ShowScsiScannerInfo(link, texts);
            // Vendor and product are shown as the scanner gave them, up to a NUL
            // (a reply whose field starts with one shows it empty), or "No device !".
            const bool none = texts.hostId == fw::kNoDevice;
            Check(!texts.hostId.empty() && (none ? texts.vendor == fw::kNoDevice && texts.product == fw::kNoDevice
                                                 : texts.vendor.size() <= 8 && texts.product.size() <= 16));
            Check(texts.version1.size() <= 16);
            fw::ReleaseAspi(link);
        }
        // Released (after a success the dialog releases it later, when the
        // About box closes), unless a request may still be written into.
        fw::ReleaseAspi(link);
        Check(!manager.loaded || fw::RequestOutstanding(link));
        manager.CompleteHeld();
    }
    return 0;
}
