// Writing the loaded image as a .sum file of S2 records (all platforms).
#include "image/sum_file.h"

#include "image/output_file.h"
#include "image/file_settings.h"
#include "image/sum_bytes.h"

namespace fw {
namespace {

// Turns the loaded image into S-record text and saves it. SaveSumFile checks the image and creates
// the output, SumFileRange picks the addresses by image kind, and WriteSumRecords builds the whole
// text in memory before it is written and committed in one go. Failures show a warning and return
// 0.
constexpr char kHex[] = "0123456789ABCDEF";

// Only the low eight bits are used, so PutAddress can pass shifted addresses unmasked: 0x1FFF0 >>
// 8 is 0x1FF and gives "FF".
void PutByte(std::string& out, uint32_t value) {
    out += kHex[(value >> 4) & 0xF];
    out += kHex[value & 0xF];
}

void PutAddress(std::string& out, uint32_t address) {
    PutByte(out, address >> 16);
    PutByte(out, address >> 8);
    PutByte(out, address);
}

// The S-record checksum's running part: the count and the three address bytes.
uint32_t HeaderSum(uint32_t count, uint32_t address) {
    return count + ((address >> 16) & 0xFF) + ((address >> 8) & 0xFF) + (address & 0xFF);
}

void WriteFailed(Host& host) { host.ShowWarning("File write failed!!", "File_Write Error"); }

}  // namespace

// `bytes` is indexed by absolute address, so it must reach up to first + count, not just hold
// `count` bytes.
void WriteSumRecords(std::string& out, const uint8_t* bytes, uint32_t first, uint32_t count,
                     Host& host) {
    uint32_t address = first;
    uint32_t remaining = count;
    while (remaining != 0) {
        const uint32_t n = remaining < 16 ? remaining : 16;
        const uint8_t* record = bytes + address;
        bool blank = true;
        // Records that are wholly 0xFF are left out, as blank memory; one other byte keeps the
        // whole record.
        for (uint32_t i = 0; i < n; ++i) blank = blank && record[i] == 0xFF;
        if (!blank) {
            // The count covers three address bytes, the data and the checksum, hence n + 4. One
            // byte 0x12 at 0x4000 sums to 05 + 40 + 12 = 0x57, so the checksum is 0xA8 and the
            // line reads S20500400012A8.
            uint32_t sum = HeaderSum(n + 4, address);
            out += "S2";
            PutByte(out, n + 4);
            PutAddress(out, address);
            for (uint32_t i = 0; i < n; ++i) {
                PutByte(out, record[i]);
                sum += record[i];
            }
            PutByte(out, 0xFF - (sum & 0xFF));
            out += "\r\n";
        }
        remaining -= n;
        address += n;
        // The product is taken in 64 bits so that a large count cannot wrap. `count` is not 0
        // here, as the loop would not have started.
        host.ShowProgress(static_cast<int>(100 - uint64_t{remaining} * 100 / count));
        host.PumpMessages();
    }
    // The end record carries the start address and no data; for address 0 it reads S804000000FB.
    out += "S804";
    PutAddress(out, first);
    PutByte(out, 0xFF - (HeaderSum(4, first) & 0xFF));
    out += "\r\n\x1A";
}

bool SumFileRange(const FirmwareImage& image, uint32_t* first, uint32_t* count) {
    switch (image.kind) {
        case 1: {
            *first = image.lowestAddress;
            // The highest address is inclusive and RegionEnd wants an exclusive end. Lowest 0x4000
            // and highest 0x1BFF0 give the end 0x1C000 and a count of 0x18000.
            const uint32_t end = RegionEnd(image.highestAddress + 1);
            // An image without placed records has no range.
            *count = image.lowestAddress < end ? end - image.lowestAddress : 0;
            return true;
        }
        case 2:
        case 3:
        case 4:
        case 6:
        case 8:
            *first = 0;
            *count = 0x20000;
            return true;
        case 5:
        case 7:
            *first = 0;
            *count = 0x70000;
            return true;
        default:
            return false;
    }
}

int SaveSumFile(const FirmwareImage& image, Host& host, Settings& settings,
                const std::string& path, const std::string& input, std::string* reason) {
    host.SetBusyCursor();
    OutputFile file;
    const bool usable = image.loaded == LoadState::Loaded && image.bytes.size() >= kImageSize;
    if (!usable || !file.Create(path, input)) {
        if (reason) *reason = usable ? file.Error() : "no image is loaded";
        WriteFailed(host);
        host.RestoreCursor();
        return 0;
    }
    std::string text;
    uint32_t first = 0, count = 0;
    if (SumFileRange(image, &first, &count)) {
        // A full record takes 46 characters: 2 for the type, 2 for the count, 6 for the address,
        // 32 for the data, 2 for the checksum and 2 for the line end. The 64 leave room for the
        // end record.
        text.reserve(count / 16 * 46 + 64);
        WriteSumRecords(text, image.bytes.data(), first, count, host);
    }
    // An uncommitted file is discarded when `file` goes.
    const bool written = file.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()) &&
                         file.Commit();
    host.RestoreCursor();
    if (!written) {
        if (reason) *reason = file.Error();
        WriteFailed(host);
        return 0;
    }
    // Reached only after the commit, so a failed save is not recorded in the settings.
    RecordFile(settings, "Write File", path);
    return 1;
}

}  // namespace fw
