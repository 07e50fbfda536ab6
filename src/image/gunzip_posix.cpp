// A gzip stream unpacked through zlib, for .jcat files (Linux).
#include <zlib.h>

#include "image/signature.h"

namespace fw {

// Unpacks a gzip stream held in memory into a string, one 16 KiB buffer at a time, up to the
// caller's limit. Every exit after a successful start releases zlib's state, and a failure can
// leave partial output in text.
bool CanReadJcat() { return true; }

bool Gunzip(const std::vector<uint8_t>& packed, size_t limit, std::string& text, std::string& error) {
    z_stream stream = {};
    // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        error = "zlib cannot start";
        return false;
    }
    text.clear();
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    char buffer[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        text.append(buffer, sizeof buffer - stream.avail_out);
        // Checked after each piece, so text passes the limit by at most one buffer before
        // unpacking stops.
        if (text.size() > limit) {
            inflateEnd(&stream);
            error = "it unpacks to more than " + std::to_string(limit) + " bytes";
            return false;
        }
        if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    inflateEnd(&stream);
    // Only Z_STREAM_END shows that the trailer was reached and its checksum matched; cut-off or
    // damaged input ends here.
    if (status != Z_STREAM_END) {
        error = "it is no whole gzip stream";
        return false;
    }
    return true;
}

}  // namespace fw
