// Open File after the user has chosen a file: read, decode, recognise, sum (all platforms).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/settings.h"
#include "core/firmware_image.h"
#include "image/load_failure.h"

namespace fw {

// Told the chosen file's name (without folder) once the file is open, before
// the previous image is released; the dialog shows it in its file-name field.
using ShowFileName = std::function<void(const std::string& name)>;

// How the text comes in: the whole file into one buffer in 0x8000-byte pieces
// and then decoded (Open File, progress 0..60 and 60..100), or decoded while it
// is read through one small buffer (the command line, progress by bytes read).
// Both give the same image, result and messages.
enum class FileReading { WholeFile, Streamed };

// Shown each piece of a file as it is read (to hash it on the way).
using SeeBytes = std::function<void(const uint8_t* bytes, size_t size)>;

// Loads the file at `path` into `image`: reads and decodes it as `reading`
// says, dumps the raw image when "Option" / "Temp" is "ON", identifies it and
// takes its sum byte (computed and placed, or for a ".sum" file taken as it
// stands). On success records the file in the settings and sets
// image.loaded = 1, returning 1. On failure shows the reason (except an
// unrecognised image) and returns 0 with image.loaded = 0. The file itself is
// only read; opening it never waits (a FIFO or a device is refused like a
// missing file). When the file cannot be opened or read, or is empty,
// `reason` (if given) receives the cause behind the dialog's message. With
// `keptText` (whole-file reading only) the file's bytes are left there, so that
// what is checked or hashed afterwards is exactly what was decoded.
// `failure` (if given) receives which cause of a message refused the file's
// text, and on which line; its reason stays None for the causes `reason` tells.
// `seen` (streamed reading only) is shown every byte read, once and in order,
// so that what it hashes is exactly what was decoded, with no copy kept.
int LoadFirmwareFile(FirmwareImage& image, Host& host, Settings& settings, const std::string& path,
                     const ShowFileName& showFileName = {}, std::string* reason = nullptr,
                     FileReading reading = FileReading::WholeFile,
                     std::vector<uint8_t>* keptText = nullptr, LoadFailure* failure = nullptr,
                     const SeeBytes& seen = {});

// The same steps for a text already in memory (the command line's convert,
// once it has given a file's lines the CR LF ends the loader reads): decodes
// `text`, dumps, identifies, takes the sum byte and records `path` as
// LoadFirmwareFile does after its read, with the same messages.
int LoadFirmwareText(FirmwareImage& image, Host& host, Settings& settings, const std::string& path,
                     const std::vector<uint8_t>& text, LoadFailure* failure = nullptr);

}  // namespace fw
