// A small iSCSI initiator for the target's tests: builds request PDUs and reads the target's answers (all platforms).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/iscsi_pdu.h"

namespace fw::iscsitest {

// Builds the request PDUs that the target's tests send and cuts the target's byte output back into
// PDUs and keys. Request lays down the shared header fields (opcode with its immediate bit, flags,
// task tag at byte 16, CmdSN at byte 24), and the other builders write their own fields on top;
// DataOut starts from a bare PDU because Data-Out carries no CmdSN. On the way back, Parse yields
// PDUs, and KeysOf with Key reads the text answers. No numbering is kept here, so the caller must
// hand in tags and CmdSNs that fit the connection.
inline IscsiPdu Request(uint8_t opcode, uint8_t flags, uint32_t itt, uint32_t cmdSn, bool immediate = false) {
    IscsiPdu pdu = MakeIscsiPdu(opcode, flags);
    if (immediate) pdu.bhs[0] |= 0x40;
    pdu.Put32(16, itt);
    pdu.Put32(24, cmdSn);
    return pdu;
}

inline std::vector<uint8_t> Keys(const IscsiKeys& keys) { return FormatIscsiKeys(keys); }

// A login request from stage `csg` to `nsg` (T bit set when they differ).
inline IscsiPdu Login(int csg, int nsg, const IscsiKeys& keys, uint32_t cmdSn = 1) {
    const bool transit = csg != nsg;
    // CSG sits in bits 2-3 and NSG in bits 0-1: Login(0, 1) gives 0x81 and Login(1, 3) gives 0x87.
    // Equal stages leave T and NSG at 0, so Login(3, 3) gives 0x0C.
    IscsiPdu pdu = Request(0x03, static_cast<uint8_t>((transit ? 0x80 : 0) | csg << 2 | (transit ? nsg : 0)), 0x100,
                           cmdSn, true);
    pdu.bhs[8] = 0x80;  // ISID: random format
    pdu.bhs[13] = 0x01;
    pdu.Put32(28, 1);
    pdu.data = Keys(keys);
    return pdu;
}

inline IscsiKeys NormalLoginKeys(const std::string& target = "iqn.2026-12.fwload.sim:scanner0") {
    return {{"InitiatorName", "iqn.2026-12.test:client"}, {"SessionType", "Normal"}, {"TargetName", target},
            {"AuthMethod", "None"}};
}

// The 8192 declared here bounds the data segments the target may send to us, not those we send.
// Keep `firstBurst` at or below the MaxBurstLength of 262144, as the protocol requires.
inline IscsiKeys OperationalKeys(bool initialR2T, bool immediateData, uint32_t firstBurst = 65536) {
    return {{"HeaderDigest", "None"},
            {"DataDigest", "None"},
            {"MaxRecvDataSegmentLength", "8192"},
            {"InitialR2T", initialR2T ? "Yes" : "No"},
            {"ImmediateData", immediateData ? "Yes" : "No"},
            {"FirstBurstLength", std::to_string(firstBurst)},
            {"MaxBurstLength", "262144"},
            {"MaxOutstandingR2T", "1"},
            {"ErrorRecoveryLevel", "0"}};
}

// A SCSI command to LUN `lun`; `read`/`write` set the R and W bits.
inline IscsiPdu Command(uint32_t itt, uint32_t cmdSn, const std::vector<uint8_t>& cdb, uint32_t expected, bool read,
                        bool write, std::vector<uint8_t> immediate = {}, bool final = true, uint8_t lun = 0) {
    // Without the F bit the target expects unsolicited Data-Out to follow, so pass `final` as
    // false only when such data is sent.
    IscsiPdu pdu = Request(0x01, static_cast<uint8_t>((final ? 0x80 : 0) | (read ? 0x40 : 0) | (write ? 0x20 : 0)),
                           itt, cmdSn);
    pdu.bhs[9] = lun;
    pdu.Put32(20, expected);
    // The header has room for 16 CDB bytes from byte 32; anything longer is cut.
    for (size_t i = 0; i < cdb.size() && i < 16; ++i) pdu.bhs[32 + i] = cdb[i];
    pdu.data = std::move(immediate);
    return pdu;
}

// `dataSn` counts the Data-Out PDUs of one sequence (the unsolicited data, or one R2T's burst) from 0.
inline IscsiPdu DataOut(uint32_t itt, uint32_t ttt, uint32_t offset, std::vector<uint8_t> data, bool final,
                        uint32_t dataSn = 0) {
    IscsiPdu pdu = MakeIscsiPdu(0x05, final ? 0x80 : 0);
    pdu.Put32(16, itt);
    pdu.Put32(20, ttt);
    pdu.Put32(36, dataSn);
    pdu.Put32(40, offset);
    pdu.data = std::move(data);
    return pdu;
}

// Sent as immediate, so it carries the next CmdSN without using it up: callers pass their counter
// unchanged. The reserved target tag marks a ping of our own, not an answer to one from the
// target.
inline IscsiPdu NopOut(uint32_t itt, uint32_t cmdSn, std::vector<uint8_t> ping = {}) {
    IscsiPdu pdu = Request(0x00, 0x80, itt, cmdSn, true);
    pdu.Put32(20, kIscsiReservedTag);
    pdu.data = std::move(ping);
    return pdu;
}

// ABORT TASK (function 1) needs the tag and CmdSN of the command it ends; a LUN reset (5) refers
// to no task and takes the defaults.
inline IscsiPdu TaskRequest(uint32_t itt, uint32_t cmdSn, uint8_t function, uint32_t referenced = kIscsiReservedTag,
                            uint32_t refCmdSn = 0) {
    IscsiPdu pdu = Request(0x02, static_cast<uint8_t>(0x80 | function), itt, cmdSn, true);
    pdu.Put32(20, referenced);
    pdu.Put32(32, refCmdSn);
    return pdu;
}

// Every whole PDU in `bytes`; `leftover` tells whether bytes of a partial one remain.
inline std::vector<IscsiPdu> Parse(const std::vector<uint8_t>& bytes, bool* leftover = nullptr) {
    IscsiPduReader reader;
    // 16777215 is the most a 24-bit length can state, so no answer is refused here for its size.
    reader.SetMaxDataSegment(16777215);
    reader.Feed(bytes.data(), bytes.size());
    std::vector<IscsiPdu> pdus;
    IscsiPdu pdu;
    std::string error;
    while (reader.Next(pdu, error) == IscsiPduReader::Result::Pdu) pdus.push_back(pdu);
    if (leftover != nullptr) *leftover = reader.Buffered() != 0;
    return pdus;
}

inline IscsiKeys KeysOf(const IscsiPdu& pdu) {
    IscsiKeys keys;
    ParseIscsiKeys(pdu.data, keys);
    return keys;
}

// Returns the first match when a key is repeated. The marker keeps a missing key apart from one
// with an empty value.
inline std::string Key(const IscsiKeys& keys, const std::string& key) {
    for (const auto& [k, v] : keys)
        if (k == key) return v;
    return "<absent>";
}

// Offset and length are 24-bit big-endian and lose any higher bits: offset 0x4000 becomes 00 40
// 00. The tests send length 0 to commit what was written before.
inline std::vector<uint8_t> WriteBufferCdb(uint8_t id, uint32_t offset, uint32_t length) {
    return {0x3B,
            0x05,
            id,
            static_cast<uint8_t>(offset >> 16),
            static_cast<uint8_t>(offset >> 8),
            static_cast<uint8_t>(offset),
            static_cast<uint8_t>(length >> 16),
            static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length),
            0};
}

}  // namespace fw::iscsitest
