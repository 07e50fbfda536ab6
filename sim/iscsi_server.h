// The simulated scanner as an iSCSI target on a TCP port (POSIX only; implemented in iscsi_server_posix.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "sim/iscsi_session.h"

namespace fw {

// Connections served at once; one more is closed as soon as it is accepted.
inline constexpr size_t kIscsiMaxConnections = 16;

// Listens on one address and serves each connection from a thread of its own
// through an IscsiConnection; all of them share the one scanner and record.
class IscsiServer {
public:
    IscsiServer(const SimConfig& config, ScsiScanner& scanner, SimRecord& record);
    // Stops and joins every connection.
    ~IscsiServer();
    IscsiServer(const IscsiServer&) = delete;
    IscsiServer& operator=(const IscsiServer&) = delete;

    // "A.B.C.D:PORT" (port 0: a free one). An address outside 127.0.0.0/8 is
    // refused unless `allowRemote`.
    bool Listen(const std::string& address, bool allowRemote, std::string& error);
    // "A.B.C.D:PORT" as bound.
    const std::string& Address() const { return portal_.address; }
    const std::vector<IscsiTarget>& Targets() const { return portal_.targets; }

    // Accepts and serves until `stop` becomes true; wakes at least every 50 ms.
    void Run(const std::atomic<bool>& stop);

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void Serve(int fd, uint16_t tsih, const std::atomic<bool>& stop, std::atomic<bool>& done);

    IscsiPortal portal_;
    ScsiScanner& scanner_;
    SimRecord& record_;
    int listener_ = -1;
    uint16_t nextTsih_ = 1;
    std::list<std::unique_ptr<Worker>> workers_;
    std::atomic<bool> stopping_{false};
};

}  // namespace fw
