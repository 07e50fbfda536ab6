// iSCSI login negotiation (all platforms).
#include "sim/iscsi_login.h"

#include <algorithm>
#include <sstream>

namespace fw {
namespace {

constexpr uint8_t kTransit = 0x80;
constexpr uint8_t kContinue = 0x40;
// Values of the two-bit stage fields. Stage 2 does not exist, and a request to move there is
// refused.
constexpr int kSecurityStage = 0;
constexpr int kOperationalStage = 1;
constexpr int kFullFeatureStage = 3;

// Status class and detail of a login response.
constexpr uint16_t kLoginInitiatorError = 0x0200;
constexpr uint16_t kLoginAuthFailure = 0x0201;
constexpr uint16_t kLoginNotFound = 0x0203;
constexpr uint16_t kLoginUnsupportedVersion = 0x0205;
constexpr uint16_t kLoginMissingParameter = 0x0207;
constexpr uint16_t kLoginNoSession = 0x020A;
constexpr uint16_t kLoginInvalidDuringLogin = 0x020B;

// Items are neither trimmed nor checked; an empty list gives no items.
std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) items.push_back(item);
    return items;
}

// Compares whole items, so "CHAP,None" contains "None" but "NoneSuch" does not.
bool Contains(const std::string& list, const std::string& value) {
    const auto items = Split(list);
    return std::find(items.begin(), items.end(), value) != items.end();
}

// The first match wins. The pointer leads into `keys` and holds only as long as that list is
// unchanged.
const std::string* Find(const IscsiKeys& keys, const std::string& key) {
    for (const auto& [k, v] : keys)
        if (k == key) return &v;
    return nullptr;
}

// Meant for the two negotiating stages only: whatever is not Operational counts as security.
int StageNumber(IscsiLoginState::Stage stage) {
    return stage == IscsiLoginState::Stage::Operational ? kOperationalStage : kSecurityStage;
}

// A number key answered with the lower (or higher) of the offer and ours.
void Numeric(const std::string& key, const std::string& value, uint64_t lo, uint64_t hi, uint64_t ours, bool higher,
             IscsiKeys& reply, uint32_t* settled) {
    // An offer that does not parse or lies below `lo` is answered with Reject, and `settled` keeps
    // its earlier value. With ours at 1, an offer of 4 gives 1 when the lower counts and 4 when
    // the higher does.
    uint64_t offered = 0;
    if (!ParseIscsiNumber(value, hi, offered) || offered < lo) {
        reply.emplace_back(key, "Reject");
        return;
    }
    const uint64_t result = higher ? std::max(offered, ours) : std::min(offered, ours);
    if (settled != nullptr) *settled = static_cast<uint32_t>(result);
    reply.emplace_back(key, std::to_string(result));
}

// A Yes/No key: `orFunction` keys are Yes when either side says Yes, the others only when both do.
void Boolean(const std::string& key, const std::string& value, bool ours, bool orFunction, IscsiKeys& reply,
             bool* settled) {
    // The values are case-sensitive; anything else is rejected and leaves `settled` unchanged.
    if (value != "Yes" && value != "No") {
        reply.emplace_back(key, "Reject");
        return;
    }
    const bool offered = value == "Yes";
    const bool result = orFunction ? (offered || ours) : (offered && ours);
    if (settled != nullptr) *settled = result;
    reply.emplace_back(key, result ? "Yes" : "No");
}

// Works on a copy of the outcome, so the ISID and task tag already in the response survive, while
// the stage bits and any text are dropped.
IscsiLoginOutcome Fail(IscsiLoginOutcome outcome, uint16_t status, const std::string& why) {
    outcome.response.bhs[1] = 0;
    // Class and detail go in as one number: 0x0203 puts 02 in byte 36 and 03 in byte 37.
    outcome.response.Put16(36, status);
    outcome.response.data.clear();
    outcome.failed = true;
    outcome.failure = why;
    return outcome;
}

}  // namespace

// Answers the offers in the order they came and stores the settled values in state.params, which
// carry over from one login request to the next. A key not offered keeps the value it had.
void NegotiateKeys(const IscsiKeys& offered, IscsiLoginState& state, IscsiKeys& reply) {
    IscsiParams& p = state.params;
    for (const auto& [key, value] : offered) {
        if (key == "InitiatorName" || key == "InitiatorAlias" || key == "SessionType" || key == "TargetName") {
            continue;  // declarations, read by the login itself
        } else if (key == "AuthMethod") {
            // None is the only method accepted, wherever it stands in the offered list.
            reply.emplace_back(key, Contains(value, "None") ? "None" : "Reject");
        } else if (key == "HeaderDigest" || key == "DataDigest") {
            reply.emplace_back(key, Contains(value, "None") ? "None" : "Reject");
        } else if (key == "MaxRecvDataSegmentLength") {
            uint64_t bytes = 0;
            if (!ParseIscsiNumber(value, 16777215, bytes) || bytes < 512) {
                reply.emplace_back(key, "Reject");
                continue;
            }
            // This key is a declaration, not a bargain: the size the initiator can receive becomes
            // the limit for what is sent to it.
            p.sendSegment = static_cast<uint32_t>(bytes);
            // Our own size is said once in a login; NegotiateLogin shares this flag and adds the
            // key itself if it was not said here.
            if (!state.declaredSegment) {
                reply.emplace_back(key, std::to_string(kIscsiTargetSegment));
                state.declaredSegment = true;
            }
        } else if (key == "FirstBurstLength") {
            Numeric(key, value, 512, 16777215, kIscsiTargetFirstBurst, false, reply, &p.firstBurst);
        } else if (key == "MaxBurstLength") {
            Numeric(key, value, 512, 16777215, kIscsiTargetMaxBurst, false, reply, &p.maxBurst);
        } else if (key == "MaxOutstandingR2T" || key == "MaxConnections") {
            // Ours is 1 and the lower counts, so a valid offer always settles at 1; there is
            // nothing to store.
            Numeric(key, value, 1, 65535, 1, false, reply, nullptr);
        } else if (key == "ErrorRecoveryLevel" || key == "DefaultTime2Retain") {
            // Ours is 0 and the lower counts, so a valid offer settles at 0.
            Numeric(key, value, 0, key == "ErrorRecoveryLevel" ? 2 : 3600, 0, false, reply, nullptr);
        } else if (key == "DefaultTime2Wait") {
            // Here the longer wait counts: an offer of 0 gives 2, an offer of 5 stays 5.
            Numeric(key, value, 0, 3600, 2, true, reply, nullptr);
        } else if (key == "InitialR2T") {
            // With our side at No and either Yes enough, the initiator's value decides.
            Boolean(key, value, false, true, reply, &p.initialR2T);
        } else if (key == "ImmediateData") {
            // With our side at Yes and both needed, the initiator's value decides here too.
            Boolean(key, value, true, false, reply, &p.immediateData);
        } else if (key == "DataPDUInOrder" || key == "DataSequenceInOrder") {
            // Our Yes is enough by itself, so the answer to a valid offer is Yes.
            Boolean(key, value, true, true, reply, nullptr);
        } else if (key == "IFMarker" || key == "OFMarker") {
            // Our No is enough by itself, so the answer to a valid offer is No.
            Boolean(key, value, false, false, reply, nullptr);
        } else {
            reply.emplace_back(key, "NotUnderstood");
        }
    }
    // The first burst never exceeds the longest burst.
    p.firstBurst = std::min(p.firstBurst, p.maxBurst);
}

// Handles one login request; a login takes several calls with the same `state`. The checks run
// from header to stage to text, and each failure returns a response with its status. `tsih` is
// sent only with the step into the full feature phase.
IscsiLoginOutcome NegotiateLogin(const IscsiPdu& request, const std::vector<std::string>& targets, uint16_t tsih,
                                 IscsiLoginState& state) {
    IscsiLoginOutcome outcome;
    IscsiPdu& r = outcome.response;
    r = MakeIscsiPdu(kIscsiLoginResponse, 0);
    std::copy_n(request.bhs.begin() + 8, 6, r.bhs.begin() + 8);  // ISID
    // The initiator matches the response to its request by this tag, so failures carry it as well.
    r.Put32(16, request.Itt());

    const uint8_t flags = request.Flags();
    // Flags 0x87 mean transit set, current stage 1 and next stage 3.
    const int csg = (flags >> 2) & 3;
    const int nsg = flags & 3;
    const bool transit = (flags & kTransit) != 0;
    const bool more = (flags & kContinue) != 0;

    if (state.stage == IscsiLoginState::Stage::FullFeature)
        return Fail(outcome, kLoginInvalidDuringLogin, "a login request in the full feature phase");
    if (request.bhs[3] > 0) return Fail(outcome, kLoginUnsupportedVersion, "unsupported version");
    if (transit && more) return Fail(outcome, kLoginInitiatorError, "both the transit and the continue bits");
    const bool first = state.stage == IscsiLoginState::Stage::Start;
    if (first) {
        if (csg != kSecurityStage && csg != kOperationalStage)
            return Fail(outcome, kLoginInitiatorError, "the first login starts in stage " + std::to_string(csg));
        // A nonzero session handle asks to join an existing session; a login here always opens a
        // new one.
        if (request.Get16(14) != 0) return Fail(outcome, kLoginNoSession, "a connection for an unknown session");
        state.stage = csg == kSecurityStage ? IscsiLoginState::Stage::Security : IscsiLoginState::Stage::Operational;
    } else if (csg != StageNumber(state.stage)) {
        return Fail(outcome, kLoginInitiatorError, "a login request for stage " + std::to_string(csg) + " in stage " +
                                                       std::to_string(StageNumber(state.stage)));
    }
    // That leaves three moves: 0 to 1, 0 to 3 and 1 to 3.
    if (transit && (nsg <= csg || nsg == 2))
        return Fail(outcome, kLoginInitiatorError, "no such next stage " + std::to_string(nsg));

    // Text split over several requests: collect it, answer each with an empty response.
    if (state.partialText.size() + request.data.size() > kIscsiMaxLoginText)
        return Fail(outcome, kLoginInitiatorError, "login text over " + std::to_string(kIscsiMaxLoginText) + " bytes");
    state.partialText.insert(state.partialText.end(), request.data.begin(), request.data.end());
    // Without a transit the response names only the current stage: stage 1 gives 0x04. The
    // next-stage bits stay zero.
    r.bhs[1] = static_cast<uint8_t>(csg << 2);
    if (more) return outcome;

    IscsiKeys offered;
    // Parsed only when whole, because a key or its value may be cut between two requests.
    const bool parsed = ParseIscsiKeys(state.partialText, offered);
    // Emptied before the result is looked at, so the next text starts afresh.
    state.partialText.clear();
    if (!parsed) return Fail(outcome, kLoginInitiatorError, "malformed login text");

    IscsiKeys reply;
    // The first whole text names the initiator and the target, also when the
    // first request only began it (the continue bit).
    if (state.initiatorName.empty()) {
        const std::string* initiator = Find(offered, "InitiatorName");
        if (initiator == nullptr || initiator->empty())
            return Fail(outcome, kLoginMissingParameter, "no InitiatorName");
        // Once set, this name marks the identification as done; later requests of the login skip
        // the block.
        state.initiatorName = *initiator;
        const std::string* type = Find(offered, "SessionType");
        // Without a SessionType the session counts as Normal and so needs a TargetName.
        if (type != nullptr && *type != "Discovery" && *type != "Normal")
            return Fail(outcome, kLoginInitiatorError, "session type " + *type);
        state.discovery = type != nullptr && *type == "Discovery";
        if (!state.discovery) {
            const std::string* name = Find(offered, "TargetName");
            if (name == nullptr) return Fail(outcome, kLoginMissingParameter, "no TargetName");
            const auto found = std::find(targets.begin(), targets.end(), *name);
            if (found == targets.end()) return Fail(outcome, kLoginNotFound, "no target " + *name);
            // The target is kept as its index in `targets`, so the order of that list has to stay
            // the same for as long as the index is used.
            state.target = static_cast<int>(found - targets.begin());
        }
    }
    if (csg == kSecurityStage) {
        const std::string* auth = Find(offered, "AuthMethod");
        // Tested before NegotiateKeys, which would only answer Reject and let the login go on. A
        // request without AuthMethod passes.
        if (auth != nullptr && !Contains(*auth, "None"))
            return Fail(outcome, kLoginAuthFailure, "authentication " + *auth + " is not offered");
    }
    NegotiateKeys(offered, state, reply);
    // The initiator did not raise the key, so our receive size is declared unasked. A login that
    // skips this stage and never offers the key goes without it.
    if (csg == kOperationalStage && !state.declaredSegment) {
        reply.emplace_back("MaxRecvDataSegmentLength", std::to_string(kIscsiTargetSegment));
        state.declaredSegment = true;
    }
    // Goes out once, with the first answer to a whole text in a normal session.
    if (!state.discovery && !state.sentPortalGroup) {
        reply.emplace_back("TargetPortalGroupTag", "1");
        state.sentPortalGroup = true;
    }

    if (transit) {
        // Agrees to the move at once: from stage 1 to 3 this gives 0x87.
        r.bhs[1] = static_cast<uint8_t>(kTransit | csg << 2 | nsg);
        if (nsg == kFullFeatureStage) {
            state.stage = IscsiLoginState::Stage::FullFeature;
            r.Put16(14, tsih);
            // Ours counts once it was said; an initiator that never asked gets the default.
            state.params.recvSegment = state.declaredSegment ? kIscsiTargetSegment : kIscsiDefaultSegmentLength;
        } else {
            // The checks above leave only stage 1 as the next stage here.
            state.stage = IscsiLoginState::Stage::Operational;
        }
    }
    r.data = FormatIscsiKeys(reply);
    return outcome;
}

}  // namespace fw
