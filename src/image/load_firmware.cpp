// Open File after the user has chosen a file (all platforms).
#include "image/load_firmware.h"

#include <new>
#include <vector>

#include "image/decode_image.h"
#include "image/file_io.h"
#include "image/file_settings.h"
#include "image/identify_image.h"
#include "image/record_line.h"
#include "image/sum_bytes.h"

namespace fw {
namespace {

constexpr const char* kCaption = "File_Open Error";
constexpr size_t kPiece = 0x8000;

// Reads the whole file in pieces, moving the progress bar from 0 to 60.
bool ReadPieces(InputFile& file, uint8_t* buffer, uint64_t length, Host& host) {
    uint64_t remaining = length;
    while (remaining > kPiece) {
        if (!file.Read(buffer, kPiece)) return false;
        buffer += kPiece;
        remaining -= kPiece;
        host.ShowProgress(static_cast<int>(60 - remaining * 60 / length));
        host.PumpMessages();
    }
    if (!file.Read(buffer, static_cast<size_t>(remaining))) return false;
    host.ShowProgress(60);
    return true;
}

// The sum address and value of an identified image: a ".sum" file carries
// its byte, any other file gets it computed and placed.
int TakeSumByte(FirmwareImage& image, const std::string& path, Host& host) {
    const uint32_t sumAddress = SumAddressForKind(image.kind);
    if (sumAddress == 0) return 0;  // no kind, so no download may use this image
    if (!HasEnding(path, ".sum") && !PlaceSumByte(image.bytes.data(), sumAddress + 1, host))
        return 0;
    image.sumAddress = sumAddress;
    image.sumValue = image.bytes[sumAddress];
    return 1;
}

}  // namespace

int LoadFirmwareFile(FirmwareImage& image, Host& host, Settings& settings,
                     const std::string& path, const ShowFileName& showFileName,
                     std::string* reason) {
    const auto tell = [reason](const std::string& why) {
        if (reason) *reason = why;
    };
    image.loaded = 0;
    host.SetBusyCursor();

    InputFile file;
    uint64_t length = 0;
    if (!file.Open(path) || !file.Length(&length)) {
        tell(file.Error());
        host.ShowWarning("File Open failed!!", kCaption);
        host.RestoreCursor();
        return 0;
    }
    if (showFileName) {
        std::string folder, name;
        SplitPath(path, &folder, &name);
        showFileName(name);
    }
    image.Release();

    std::vector<uint8_t> text;
    std::vector<uint8_t> data;
    try {
        if (length == 0 || static_cast<size_t>(length) != length) throw std::bad_alloc();
        text.assign(static_cast<size_t>(length), 0);
        image.bytes.assign(kImageSize, 0);
        data.assign(kRecordDataSize, 0);
    } catch (const std::bad_alloc&) {
        tell(length == 0 ? "the file is empty" : "not enough memory for the file");
        image.Release();
        host.ShowWarning("Short of Memory!!", kCaption);
        host.RestoreCursor();
        return 0;
    }

    // A file that cannot be read to its end (it shrank, or the disk failed)
    // is as unusable as one that cannot be opened.
    if (!ReadPieces(file, text.data(), length, host)) {
        tell(file.Error());
        image.Release();
        host.ShowWarning("File Open failed!!", kCaption);
        host.RestoreCursor();
        return 0;
    }
    file.Close();

    if (!DecodeImage(text.data(), text.size(), data.data(), image, host)) {
        image.Release();
        host.RestoreCursor();
        return 0;
    }
    std::vector<uint8_t>().swap(text);
    std::vector<uint8_t>().swap(data);
    host.RestoreCursor();

    if (settings.Read("Option", "Temp", "OFF", 32) == "ON" &&
        !WriteTempDump(image.bytes.data(), kImageSize))
        host.ShowWarning("Temp File Open failed!!", kCaption);

    if (!IdentifyImage(image)) return 0;
    if (!TakeSumByte(image, path, host)) return 0;

    RecordFile(settings, "Open File", path);
    image.loaded = 1;
    return 1;
}

}  // namespace fw
