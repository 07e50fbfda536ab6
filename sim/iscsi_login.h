// iSCSI login: stages, the session's identity and the operational keys of one connection (all platforms).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/iscsi_pdu.h"

namespace fw {

// What this target offers, and what a login settled with the initiator.
struct IscsiParams {
    uint32_t sendSegment = kIscsiDefaultSegmentLength;  // the initiator's MaxRecvDataSegmentLength
    uint32_t recvSegment = kIscsiDefaultSegmentLength;  // ours, once declared
    uint32_t firstBurst = 65536;
    uint32_t maxBurst = 262144;
    bool initialR2T = true;
    bool immediateData = true;
};

// The MaxRecvDataSegmentLength this target declares, and the longest burst it takes.
inline constexpr uint32_t kIscsiTargetSegment = 65536;
inline constexpr uint32_t kIscsiTargetMaxBurst = 262144;
inline constexpr uint32_t kIscsiTargetFirstBurst = 65536;
// Login text split over several requests (C bit) is collected up to this size.
inline constexpr size_t kIscsiMaxLoginText = 65536;

struct IscsiLoginState {
    enum class Stage { Start, Security, Operational, FullFeature };
    Stage stage = Stage::Start;
    bool discovery = false;
    int target = -1;  // index into the target names (normal sessions)
    std::string initiatorName;
    IscsiParams params;
    bool declaredSegment = false;  // our MaxRecvDataSegmentLength has been sent
    bool sentPortalGroup = false;
    std::vector<uint8_t> partialText;  // text of requests with the C bit, not yet answered
};

struct IscsiLoginOutcome {
    IscsiPdu response;           // StatSN, ExpCmdSN and MaxCmdSN are the caller's to fill in
    bool failed = false;         // a status class other than success: the connection ends after it
    std::string failure;         // why, for the record
};

// Answers one Login Request: stage changes, the keys, the status. `targets`
// are the names a normal session may ask for; `tsih` is given to the session
// when it enters the full feature phase.
IscsiLoginOutcome NegotiateLogin(const IscsiPdu& request, const std::vector<std::string>& targets, uint16_t tsih,
                                 IscsiLoginState& state);

// The answer to operational keys (also used by Text requests): fills `reply`
// and the settled values in `params`.
void NegotiateKeys(const IscsiKeys& offered, IscsiLoginState& state, IscsiKeys& reply);

}  // namespace fw
