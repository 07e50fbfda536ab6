// Open File after the user has chosen a file (all platforms).
#include "image/load_firmware.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "image/decode_image.h"
#include "image/decode_stream.h"
#include "image/file_io.h"
#include "image/file_settings.h"
#include "image/identify_image.h"
#include "image/prefault.h"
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

enum class TextOutcome { Decoded, Refused, NoMemory, ReadFailed };

// Open File's way: the whole file in one buffer, read in pieces, then decoded.
// With `kept` the buffer is that vector, left holding the file.
TextOutcome ReadWholeThenDecode(InputFile& file, uint64_t length, FirmwareImage& image, Host& host,
                                std::vector<uint8_t>* kept, LoadFailure* failure) {
    std::unique_ptr<uint8_t[]> owned;
    uint8_t* text = nullptr;
    std::vector<uint8_t> data;
    try {
        if (kept) {
            kept->resize(static_cast<size_t>(length));
            text = kept->data();
        } else {
            // Every byte of the text is read before it is looked at, so filling
            // it first would only cost time.
            owned.reset(new uint8_t[static_cast<size_t>(length)]);
            text = owned.get();
        }
        image.bytes.assign(kImageSize, 0);
        data.assign(kRecordDataSize, 0);
    } catch (const std::bad_alloc&) {
        return TextOutcome::NoMemory;
    }
    // A file that cannot be read to its end (it shrank, or the disk failed)
    // is as unusable as one that cannot be opened.
    if (!ReadPieces(file, text, length, host)) return TextOutcome::ReadFailed;
    file.Close();
    return DecodeImage(text, static_cast<size_t>(length), data.data(), image, host, failure)
               ? TextOutcome::Decoded
               : TextOutcome::Refused;
}

// The command line's way: decoded while read through one small buffer, so
// no page of memory is spent on a copy of the whole file.
TextOutcome StreamAndDecode(InputFile& file, uint64_t length, FirmwareImage& image, Host& host,
                            LoadFailure* failure, const SeeBytes& seen) {
    const size_t capacity = static_cast<size_t>(
        std::clamp<uint64_t>(length, kMaxLineLength, kStreamBufferSize));
    std::unique_ptr<uint8_t[]> buffer;
    std::vector<uint8_t> data;
    try {
        buffer.reset(new uint8_t[capacity]);
        PrefaultForWriting(buffer.get(), capacity);
        image.bytes.reserve(kImageSize);
        PrefaultForWriting(image.bytes.data(), kImageSize);
        image.bytes.assign(kImageSize, 0);
        data.assign(kRecordDataSize, 0);
    } catch (const std::bad_alloc&) {
        return TextOutcome::NoMemory;
    }
    const ReadExactly read = [&file, &seen](uint8_t* to, size_t size) {
        if (!file.Read(to, size)) return false;
        if (seen) seen(to, size);
        return true;
    };
    const StreamOutcome outcome = DecodeStream(length, read, buffer.get(), capacity, data.data(), image, host, failure);
    file.Close();
    switch (outcome) {
        case StreamOutcome::Decoded: return TextOutcome::Decoded;
        case StreamOutcome::Refused: return TextOutcome::Refused;
        case StreamOutcome::ReadFailed: break;
    }
    return TextOutcome::ReadFailed;
}

// The sum address and value of an identified image: a ".sum" file carries
// its byte, any other file gets it computed and placed.
int TakeSumByte(FirmwareImage& image, const std::string& path, Host& host, LoadFailure& failure) {
    const uint32_t sumAddress = SumAddressForKind(image.kind);
    if (sumAddress == 0) {  // no kind, so no download may use this image
        failure.reason = LoadReason::NotRecognised;
        return 0;
    }
    if (!HasEnding(path, ".sum") && !PlaceSumByte(image.bytes.data(), sumAddress + 1, host)) {
        failure.reason = LoadReason::SumTaken;
        failure.sumAddress = sumAddress;
        return 0;
    }
    image.sumAddress = sumAddress;
    image.sumValue = image.bytes[sumAddress];
    return 1;
}

// What follows a decoded text: the dump when asked for, identification, the
// sum byte, and the file in the settings.
int FinishLoad(FirmwareImage& image, Host& host, Settings& settings, const std::string& path, LoadFailure& told) {
    if (settings.Read("Option", "Temp", "OFF", 32) == "ON" &&
        !WriteTempDump(image.bytes.data(), kImageSize))
        host.ShowWarning("Temp File Open failed!!", kCaption);

    if (!IdentifyImage(image)) {
        told.reason = LoadReason::NotRecognised;
        return 0;
    }
    if (!TakeSumByte(image, path, host, told)) return 0;

    RecordFile(settings, "Open File", path);
    image.loaded = LoadState::Loaded;
    return 1;
}

}  // namespace

int LoadFirmwareFile(FirmwareImage& image, Host& host, Settings& settings, const std::string& path,
                     const ShowFileName& showFileName, std::string* reason, FileReading reading,
                     std::vector<uint8_t>* keptText, LoadFailure* failure, const SeeBytes& seen) {
    const auto tell = [reason](const std::string& why) {
        if (reason) *reason = why;
    };
    LoadFailure unused;
    LoadFailure& told = failure ? *failure : unused;
    told = LoadFailure{};
    image.loaded = LoadState::Failed;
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

    if (length == 0 || static_cast<size_t>(length) != length) {
        tell(length == 0 ? "the file is empty" : "not enough memory for the file");
        if (length == 0) told.reason = LoadReason::EmptyFile;
        host.ShowWarning("Short of Memory!!", kCaption);
        host.RestoreCursor();
        return 0;
    }
    const TextOutcome outcome =
        reading == FileReading::Streamed
            ? StreamAndDecode(file, length, image, host, &told, seen)
            : ReadWholeThenDecode(file, length, image, host, keptText, &told);
    if (outcome != TextOutcome::Decoded) {
        image.Release();
        // A read that failed or memory that ran out decides, not the text.
        if (outcome != TextOutcome::Refused) told.reason = LoadReason::None;
        if (outcome == TextOutcome::NoMemory) {
            tell("not enough memory for the file");
            host.ShowWarning("Short of Memory!!", kCaption);
        } else if (outcome == TextOutcome::ReadFailed) {
            tell(file.Error());
            host.ShowWarning("File Open failed!!", kCaption);
        }
        host.RestoreCursor();
        return 0;
    }
    host.RestoreCursor();
    return FinishLoad(image, host, settings, path, told);
}

int LoadFirmwareText(FirmwareImage& image, Host& host, Settings& settings, const std::string& path,
                     const std::vector<uint8_t>& text, LoadFailure* failure) {
    LoadFailure unused;
    LoadFailure& told = failure ? *failure : unused;
    told = LoadFailure{};
    image.loaded = LoadState::Failed;
    image.Release();
    std::vector<uint8_t> data;
    try {
        image.bytes.assign(kImageSize, 0);
        data.assign(kRecordDataSize, 0);
    } catch (const std::bad_alloc&) {
        image.Release();
        host.ShowWarning("Short of Memory!!", kCaption);
        return 0;
    }
    if (text.empty()) {
        told.reason = LoadReason::EmptyFile;
        host.ShowWarning("Short of Memory!!", kCaption);
        return 0;
    }
    if (!DecodeImage(text.data(), text.size(), data.data(), image, host, &told)) {
        image.Release();
        return 0;
    }
    return FinishLoad(image, host, settings, path, told);
}

}  // namespace fw
