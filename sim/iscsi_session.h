// One iSCSI connection to the simulated scanner: login, discovery and the full feature phase over a byte stream (all platforms).
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/iscsi_device.h"
#include "sim/iscsi_login.h"
#include "sim/iscsi_pdu.h"
#include "sim/scsi_scanner.h"
#include "sim/sim_config.h"
#include "sim/sim_record.h"

namespace fw {

// One scanner of the configuration, served as a target with LUN 0.
struct IscsiTarget {
    std::string name;
    SimDevice device;
    unsigned index = 0;
};

// Every device line of the configuration as a target "iqn.2026-12.fwload.sim:scannerN".
std::vector<IscsiTarget> IscsiTargetsOf(const SimConfig& config);

// What a connection needs to know of the target program.
struct IscsiPortal {
    std::string address;  // "127.0.0.1:3260", given in SendTargets answers
    std::vector<IscsiTarget> targets;
};

// A write longer than this is refused (CHECK CONDITION 05/24/00) before any of its data is kept.
inline constexpr uint32_t kIscsiMaxWriteBytes = 1024 * 1024;
// Write data a connection's outstanding commands may expect in all; a write beyond it gets TASK SET FULL.
inline constexpr uint32_t kIscsiMaxConnectionWriteBytes = 4 * kIscsiMaxWriteBytes;
// Commands the initiator may have outstanding (MaxCmdSN - ExpCmdSN + 1).
inline constexpr uint32_t kIscsiCommandWindow = 32;
// NOP-Ins waiting for their time (a `delay` rule); a ping beyond them is rejected.
inline constexpr size_t kIscsiMaxQueuedNops = 32;
// A connection that has not reached the full feature phase by then is closed.
inline constexpr std::chrono::seconds kIscsiLoginLimit{10};

// Bytes in, bytes out, and a clock: the socket code feeds what arrives, sends
// what TakeOutput gives, and calls Tick at NextDue for answers that are due
// later (the scanner's delays). A command pending in the scanner never holds up
// the answer to a NOP-Out or a task management request.
class IscsiConnection {
public:
    using Clock = std::chrono::steady_clock;

    IscsiConnection(const IscsiPortal& portal, ScsiScanner& scanner, SimRecord& record, uint16_t tsih);
    ~IscsiConnection();
    IscsiConnection(const IscsiConnection&) = delete;
    IscsiConnection& operator=(const IscsiConnection&) = delete;

    void Receive(const uint8_t* bytes, size_t count, Clock::time_point now);
    void Tick(Clock::time_point now);
    // When Tick has something to do next; nothing while no answer is waiting for its time.
    std::optional<Clock::time_point> NextDue() const;
    std::vector<uint8_t> TakeOutput();
    // The connection is to be closed once the output is sent.
    bool Closing() const { return closing_; }
    // The peer went away or the program stops: pending commands are dropped.
    void End(const std::string& why);

    bool FullFeature() const { return login_.stage == IscsiLoginState::Stage::FullFeature; }
    const IscsiParams& Params() const { return login_.params; }

private:
    struct Task {
        uint32_t itt = 0;
        uint8_t lun = 0;
        uint32_t cmdSn = 0;
        std::vector<uint8_t> cdb;
        uint32_t expected = 0;  // expected data transfer length
        bool read = false;
        bool write = false;
        std::vector<uint8_t> dataOut;
        uint32_t unsolicitedEnd = 0;  // unsolicited data ends at this offset
        bool solicited = false;       // R2Ts are being sent
        uint32_t ttt = kIscsiReservedTag;
        uint32_t burstEnd = 0;
        uint32_t r2tSn = 0;
        uint32_t dataSn = 0;  // the DataSN the next Data-Out of the current sequence carries
        bool executing = false;
        ScsiReply reply;
        Clock::time_point due;
    };
    struct DelayedNop {
        Clock::time_point due;
        IscsiPdu pdu;
    };
    // A command that came before the one with ExpCmdSN, held until the gap is
    // filled, with the unsolicited Data-Out that followed it.
    struct HeldCommand {
        IscsiPdu pdu;
        std::vector<IscsiPdu> data;
        size_t dataBytes = 0;
    };

    void Handle(const IscsiPdu& pdu, Clock::time_point now);
    void Dispatch(const IscsiPdu& pdu, Clock::time_point now);
    bool Hold(const IscsiPdu& pdu);
    bool HoldData(const IscsiPdu& pdu);
    void OnLogin(const IscsiPdu& pdu);
    void OnCommand(const IscsiPdu& pdu, Clock::time_point now);
    void OnDataOut(const IscsiPdu& pdu, Clock::time_point now);
    void OnNop(const IscsiPdu& pdu, Clock::time_point now);
    void OnText(const IscsiPdu& pdu);
    void OnTask(const IscsiPdu& pdu);
    void OnLogout(const IscsiPdu& pdu);
    void ContinueWrite(Task& task, Clock::time_point now);
    void Execute(Task& task, Clock::time_point now);
    void Finish(const Task& task);
    void Send(IscsiPdu pdu, bool status);
    void Reject(const IscsiPdu& pdu, uint8_t reason, const std::string& why);
    void Close(const std::string& why);
    size_t DropTasks(std::optional<uint8_t> lun);
    Task* FindTask(uint32_t itt);
    uint64_t WriteBytesExpected() const;
    IscsiLunContext Lun() const;

    const IscsiPortal& portal_;
    ScsiScanner& scanner_;
    SimRecord& record_;
    uint16_t tsih_;
    IscsiPduReader reader_;
    IscsiLoginState login_;
    std::vector<uint8_t> out_;
    bool closing_ = false;
    bool ended_ = false;
    uint32_t statSn_ = 0;
    uint32_t expCmdSn_ = 0;
    uint32_t nextTtt_ = 1;
    bool unitAttention_ = false;
    std::list<Task> tasks_;
    std::vector<DelayedNop> nops_;
    std::map<uint32_t, HeldCommand> held_;  // by CmdSN, all within the window
    std::optional<Clock::time_point> loginDue_;
    std::vector<uint8_t> textIn_;   // a Text request split over several PDUs
    std::vector<uint8_t> textOut_;  // the rest of a Text response longer than one PDU
    uint32_t textTtt_ = kIscsiReservedTag;
};

}  // namespace fw
