// The simulated scanner as an iSCSI target on a TCP port (POSIX).
#include "sim/iscsi_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fw {
namespace {

using Clock = std::chrono::steady_clock;

// Output beyond this is not read for: an initiator that does not read is not fed.
constexpr size_t kReadWhileOutputBelow = 1024 * 1024;
// How long a closing connection may take to send what is left.
constexpr auto kFlushLimit = std::chrono::seconds(2);

// Both parts must parse completely: the host as a dotted IPv4 address, since inet_pton looks up no
// names, and the port as a number up to 65535.
bool ParseAddress(const std::string& text, sockaddr_in& address, std::string& error) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        error = "the listen address " + text + " is not A.B.C.D:PORT";
        return false;
    }
    const std::string host = text.substr(0, colon), portText = text.substr(colon + 1);
    uint64_t port = 0;
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 || !ParseIscsiNumber(portText, 65535, port)) {
        error = "the listen address " + text + " is not A.B.C.D:PORT";
        return false;
    }
    address.sin_port = htons(static_cast<uint16_t>(port));
    return true;
}

}  // namespace

IscsiServer::IscsiServer(const SimConfig& config, ScsiScanner& scanner, SimRecord& record)
    : scanner_(scanner), record_(record) {
    portal_.targets = IscsiTargetsOf(config);
}

// The flag has to be set before the joins, because each connection thread leaves its loop only
// when it sees it or when its connection ends.
IscsiServer::~IscsiServer() {
    stopping_.store(true);
    for (auto& w : workers_) w->thread.join();
    if (listener_ >= 0) close(listener_);
}

bool IscsiServer::Listen(const std::string& text, bool allowRemote, std::string& error) {
    sockaddr_in address{};
    if (!ParseAddress(text, address, error)) return false;
    if ((ntohl(address.sin_addr.s_addr) >> 24) != 127 && !allowRemote) {
        error = "the listen address " + text + " is not a loopback address (--allow-remote allows it)";
        return false;
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    // On failure the socket stays in listener_ and the destructor closes it.
    if (listener_ < 0 || setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0) {
        error = "cannot listen on " + text + ": " + std::strerror(errno);
        return false;
    }
    // Asks the system for the bound address, because with port 0 the real port is known only now.
    // SendTargets answers carry this text.
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    portal_.address = std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
    return true;
}

void IscsiServer::Run(const std::atomic<bool>& stop) {
    while (!stop.load()) {
        pollfd fd{listener_, POLLIN, 0};
        // The 50 ms limit lets the loop see `stop` and collect finished workers even when nobody
        // connects.
        if (poll(&fd, 1, 50) > 0 && (fd.revents & POLLIN)) {
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection >= 0 && workers_.size() >= kIscsiMaxConnections) {
                // Taken off the queue and closed at once, so a client waits on nothing.
                record_.Note("iscsi connection refused: " + std::to_string(kIscsiMaxConnections) +
                             " connections are open");
                close(connection);
            } else if (connection >= 0) {
                auto worker = std::make_unique<Worker>();
                const uint16_t tsih = nextTsih_;
                // After 0xFFFF comes 1: a TSIH of 0 stands for a session that does not exist yet.
                nextTsih_ = static_cast<uint16_t>(nextTsih_ == 0xFFFF ? 1 : nextTsih_ + 1);
                // The thread keeps this reference. Moving the unique_ptr into the list leaves the
                // Worker where it is, and it is erased only after the join.
                Worker& w = *worker;
                w.thread = std::thread([this, connection, tsih, &w] { Serve(connection, tsih, stopping_, w.done); });
                workers_.push_back(std::move(worker));
            }
        }
        for (auto it = workers_.begin(); it != workers_.end();) {
            // `done` is the last thing a thread sets, so this join does not hold up the accept
            // loop.
            if ((*it)->done.load()) {
                (*it)->thread.join();
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Tells the connections to finish; the destructor joins them.
    stopping_.store(true);
}

void IscsiServer::Serve(int fd, uint16_t tsih, const std::atomic<bool>& stop, std::atomic<bool>& done) {
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    {
        // The block destroys the connection before the socket is closed, so a closing note from
        // its destructor is recorded first.
        IscsiConnection connection(portal_, scanner_, record_, tsih);
        // Bytes still to send: pending[sentFrom..]. What was sent is dropped only
        // once the rest is no more than it, so a partial send copies nothing.
        std::vector<uint8_t> pending;
        size_t sentFrom = 0;
        std::optional<Clock::time_point> flushUntil;
        std::vector<uint8_t> buffer(65536);
        while (!stop.load()) {
            Clock::time_point now = Clock::now();
            // Tick runs before TakeOutput, so answers that have just fallen due go out in this
            // same pass.
            connection.Tick(now);
            std::vector<uint8_t> more = connection.TakeOutput();
            if (sentFrom == pending.size()) {
                pending.swap(more);
                sentFrom = 0;
            } else {
                if (sentFrom >= pending.size() - sentFrom) {
                    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(sentFrom));
                    sentFrom = 0;
                }
                pending.insert(pending.end(), more.begin(), more.end());
            }
            if (sentFrom < pending.size()) {
                // MSG_NOSIGNAL turns a broken connection into an error here instead of a SIGPIPE
                // that would end the process. A full socket buffer is no error: the rest waits for
                // POLLOUT.
                const ssize_t sent = send(fd, pending.data() + sentFrom, pending.size() - sentFrom, MSG_NOSIGNAL);
                if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    connection.End(std::string("sending failed: ") + std::strerror(errno));
                    break;
                }
                if (sent > 0) sentFrom += static_cast<size_t>(sent);
            }
            const size_t unsent = pending.size() - sentFrom;
            if (connection.Closing()) {
                if (unsent == 0) break;
                // The limit is set once, on the first pass that finds the connection closing with
                // bytes left, so slow progress does not extend it.
                if (!flushUntil) flushUntil = now + kFlushLimit;
                if (now > *flushUntil) break;
            }
            auto wait = std::chrono::milliseconds(50);
            if (auto due = connection.NextDue()) {
                auto until = std::chrono::duration_cast<std::chrono::milliseconds>(*due - now);
                // An overdue time gives a negative difference, which is raised to 0 because poll
                // would take a negative timeout as no limit at all.
                wait = std::max(std::chrono::milliseconds(0), std::min(wait, until));
            }
            pollfd p{fd, 0, 0};
            // Not asking for POLLIN leaves the input in the kernel, so TCP slows the sender down.
            if (!connection.Closing() && unsent < kReadWhileOutputBelow) p.events |= POLLIN;
            if (unsent > 0) p.events |= POLLOUT;
            if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) continue;
            // Input goes before a hang-up, so bytes that arrived ahead of the failure are still
            // handled.
            if (p.revents & POLLIN) {
                const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
                if (n == 0) {
                    connection.End("the initiator closed the connection");
                    break;
                }
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    connection.End(std::string("receiving failed: ") + std::strerror(errno));
                    break;
                }
                if (n > 0) connection.Receive(buffer.data(), static_cast<size_t>(n), Clock::now());
            } else if (p.revents & (POLLHUP | POLLERR)) {
                // poll reports these two even when not asked, so a dead peer is noticed while
                // reading is paused.
                connection.End("the connection failed");
                break;
            }
        }
    }
    shutdown(fd, SHUT_RDWR);
    close(fd);
    done.store(true);
}

}  // namespace fw
