// libFuzzer target: bytes from the fuzzer as an initiator's stream to the simulated
// scanner's iSCSI connection (the PDU reader, login negotiation, discovery and the
// full feature phase), cut into pieces of a size the input chooses, with the
// clock moving between them (native, clang).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/iscsi_session.h"

namespace {

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

fw::IscsiPdu LoginPdu(int csg, int nsg, const fw::IscsiKeys& keys) {
    fw::IscsiPdu pdu = fw::MakeIscsiPdu(fw::kIscsiLoginRequest, static_cast<uint8_t>(0x80 | csg << 2 | nsg));
    pdu.bhs[0] |= 0x40;
    pdu.bhs[8] = 0x80;
    pdu.Put32(24, 1);
    pdu.data = fw::FormatIscsiKeys(keys);
    return pdu;
}

// A login into the full feature phase, so that most inputs reach commands.
std::vector<uint8_t> LoginBytes() {
    std::vector<uint8_t> bytes = LoginPdu(0, 1, {{"InitiatorName", "iqn.fuzz"},
                                                 {"TargetName", "iqn.2026-12.fwload.sim:scanner0"},
                                                 {"AuthMethod", "None"}})
                                     .Serialize();
    const auto operational = LoginPdu(1, 3, {{"MaxRecvDataSegmentLength", "4096"},
                                             {"InitialR2T", "No"},
                                             {"ImmediateData", "Yes"},
                                             {"FirstBurstLength", "8192"},
                                             {"MaxBurstLength", "16384"}})
                                 .Serialize();
    bytes.insert(bytes.end(), operational.begin(), operational.end());
    return bytes;
}

// Every answer is a whole PDU no longer than the initiator takes.
void CheckOutput(const std::vector<uint8_t>& out, uint32_t segment) {
    fw::IscsiPduReader reader;
    reader.SetMaxDataSegment(segment);
    reader.Feed(out.data(), out.size());
    fw::IscsiPdu pdu;
    std::string error;
    fw::IscsiPduReader::Result r;
    while ((r = reader.Next(pdu, error)) == fw::IscsiPduReader::Result::Pdu) Check((pdu.bhs[0] & 0x3F) >= 0x20);
    Check(r == fw::IscsiPduReader::Result::NeedMore && reader.Buffered() == 0);
}

}  // namespace

// AddressSanitizer keeps freed memory out of use for a while (its quarantine) so
// that a use after free is caught. One input allocates some tens of KiB, so 16 MiB
// still outlasts each input hundreds of times over; the default 256 MiB made every
// allocation land on fresh pages, and a third of the run went to page faults.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const fw::SimConfig kConfig = [] {
        std::string error;
        return *fw::ParseSimConfig(R"(completion_delay_ms = 0
                                      commit_delay_ms = 3
                                      device = 0:0
                                      device = 0:1
                                      on write_buffer offset=0x2000 -> hang
                                      on write_buffer offset=0x4000 -> delay=2
                                      on write_buffer offset=0x6000 -> drop
                                      on nop times=2 -> silent
                                      on nop times=3 -> delay=1)",
                                   error);
    }();
    static const std::vector<uint8_t> kLogin = LoginBytes();
    // What no input changes is made once; the scanner and its record are each input's own.
    static const fw::IscsiPortal kPortal{"127.0.0.1:3260", fw::IscsiTargetsOf(kConfig)};

    fw::SimRecord record;
    fw::ScsiScanner scanner(kConfig, record);
    fw::IscsiConnection connection(kPortal, scanner, record, 1);
    auto now = fw::IscsiConnection::Clock::time_point{};

    // One piece: received, the clock moved on, and the answers checked.
    auto feed = [&](const uint8_t* bytes, size_t count) {
        const bool before = connection.FullFeature();
        connection.Receive(bytes, count, now);
        now += std::chrono::milliseconds(1);
        connection.Tick(now);
        // Login answers fit the login phase's segment; later ones what the initiator declared.
        const uint32_t segment = connection.Params().sendSegment;
        CheckOutput(connection.TakeOutput(), before ? segment : std::max(segment, fw::kIscsiDefaultSegmentLength));
    };
    // The fixed login goes in whole: cut into the input's pieces it made every
    // input repeat the same login a byte at a time (most inputs chose 1-byte
    // pieces), while the input's own bytes are what the pieces are for.
    if (data[0] & 1) feed(kLogin.data(), kLogin.size());
    const size_t piece = 1 + static_cast<size_t>(data[0] >> 1) * 13;
    for (size_t at = 1; at < size && !connection.Closing(); at += piece) feed(data + at, std::min(piece, size - at));
    // Whatever is pending comes out in time, unless a rule holds it for ever.
    now += std::chrono::seconds(1);
    connection.Tick(now);
    CheckOutput(connection.TakeOutput(), 16777215);
    return 0;
}
