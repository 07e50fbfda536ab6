// The simulated scanner's serial side: takes the host's bytes, answers frames and ENQ (all platforms).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_record.h"
#include "sim/sim_rules.h"

namespace fw {

// Bytes the scanner sends, after a pause counted from the moment the bytes
// before them went out (or, for the first piece of an answer, from the moment
// the request was taken in).
struct SerialChunk {
    int pauseMs = 0;
    std::vector<uint8_t> bytes;
};

class SerialScanner {
public:
    SerialScanner(const SimConfig& config, SimRecord& record);

    // The host opened the port: a frame left half-sent before is dropped.
    void LineOpened();
    // Takes bytes from the host and returns how many the line accepted (none
    // while CTS is never raised). Answers wait in TakeOutput.
    size_t Accept(const uint8_t* data, size_t count);
    // The answers produced since the last call, in order.
    std::vector<SerialChunk> TakeOutput();
    // The script asked the serial peer to end (after the answer it has just produced).
    bool ExitRequested();
    bool Pacing() const { return config_.serialPacing; }

private:
    enum class Reply { Plain, Version };

    void OnByte(uint8_t byte);
    void OnFrame();
    void OnEnq();
    void TakeRequest(const std::vector<uint8_t>& frame);
    void FollowStore(uint8_t unit);

    const SimConfig config_;
    SimRecord& record_;
    std::mutex mutex_;
    RuleBook rules_;
    std::vector<uint8_t> partial_;  // a frame being received, from its STX
    std::vector<SerialChunk> output_;
    Reply nextReply_ = Reply::Plain;
    std::vector<uint8_t> versionPayload_;  // the version reply's payload, as stores have changed it
    bool downloading_ = false;
    uint8_t downloadUnit_ = 0;
    uint32_t dataFrames_ = 0;
    bool exitAfterNextReply_ = false;
    bool exitRequested_ = false;
};

// The XOR of `count` bytes.
uint8_t XorBytes(const uint8_t* bytes, size_t count);

// A reply frame: 02 status 00 M_hi M_lo payload 03 check.
std::vector<uint8_t> ReplyFrame(uint8_t status, const std::vector<uint8_t>& payload);

}  // namespace fw
