// The iSCSI target over loopback TCP: a whole download of 8 KiB blocks, a ping while the commit is pending, listen rules.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "sim/iscsi_server.h"
#include "unit/sim/iscsi_initiator.h"

namespace fw {
namespace {

using namespace iscsitest;

// A blocking client socket whose every read gives up after 5 s.
class Client {
public:
    // Expects an IPv4 literal and a port, split at the last colon. A failed connect is only
    // remembered, so a test has to ask Connected().
    explicit Client(const std::string& address) {
        const size_t colon = address.rfind(':');
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
        inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr);
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // With this limit a recv on a silent target returns -1 after 5 s, so a missing answer
        // fails the test instead of hanging it.
        timeval limit{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Client() { close(fd_); }
    bool Connected() const { return connected_; }

    // The return type is void because ASSERT_EQ returns from the function it stands in.
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end
    // the test process.
    void Send(const IscsiPdu& pdu) {
        const auto bytes = pdu.Serialize();
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // The next PDU, or one with opcode 0xFF when none came in time.
    IscsiPdu Receive() {
        IscsiPdu pdu;
        std::string error;
        // The reader is asked before the socket, as one recv may have brought several PDUs;
        // reading first could wait 5 s for bytes that are already buffered.
        while (true) {
            const auto r = reader_.Next(pdu, error);
            if (r == IscsiPduReader::Result::Pdu) return pdu;
            if (r == IscsiPduReader::Result::Error) break;
            uint8_t buffer[4096];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            // 0 means the target closed, a negative value a timeout or error. Both end in the same
            // 0xFF marker, so a test that must tell them apart has to measure the time.
            if (n <= 0) break;
            reader_.Feed(buffer, static_cast<size_t>(n));
        }
        pdu.bhs[0] = 0xFF;
        return pdu;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    // Keeps the bytes of a following PDU between two calls of Receive.
    IscsiPduReader reader_;
};

class IscsiServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, which the tests read from Address(). Listen comes
    // before the thread starts, so a client can connect as soon as Start returns.
    void Start(const std::string& text) {
        std::string error;
        auto parsed = ParseSimConfig(text, error);
        ASSERT_TRUE(parsed) << error;
        config = *parsed;
        scanner = std::make_unique<ScsiScanner>(config, record);
        server = std::make_unique<IscsiServer>(config, *scanner, record);
        ASSERT_TRUE(server->Listen("127.0.0.1:0", false, error)) << error;
        runner = std::thread([this] { server->Run(stop); });
    }
    void TearDown() override {
        // The order matters: the flag ends Run, the join waits for it, and only then may the
        // server that the thread uses be destroyed. The thread is not joinable when Start failed
        // before creating it.
        stop.store(true);
        if (runner.joinable()) runner.join();
        server.reset();
    }

    // `config` and `record` are declared ahead of the scanner and server built from them, and so
    // are destroyed after them.
    SimConfig config;
    SimRecord record;
    std::unique_ptr<ScsiScanner> scanner;
    std::unique_ptr<IscsiServer> server;
    std::atomic<bool> stop{false};
    std::thread runner;
};

TEST_F(IscsiServerTest, DownloadsAWholeImageInBlocksAndStoresItExactly) {
    Start("completion_delay_ms = 0\ncommit_delay_ms = 300\n");
    ASSERT_NE(server->Address().find("127.0.0.1:"), std::string::npos);
    Client client(server->Address());
    ASSERT_TRUE(client.Connected());
    client.Send(Login(0, 1, NormalLoginKeys()));
    // Bytes 36-37 hold the login status, class and detail together; 0 is success.
    ASSERT_EQ(client.Receive().Get16(36), 0u);
    // R2Ts for half of every block: 4 KiB immediate, the rest solicited.
    client.Send(Login(1, 3, OperationalKeys(true, true, 4096)));
    ASSERT_EQ(client.Receive().Get16(36), 0u);

    // The login requests are immediate and use up no CmdSN, so the first command carries the same
    // 1 that they did.
    uint32_t itt = 0, cmdSn = 1;
    client.Send(Command(++itt, cmdSn++, {0x00, 0, 0, 0, 0, 0}, 0, false, false));
    EXPECT_EQ(client.Receive().bhs[3], kTargetCheckCondition);  // the unit attention

    constexpr uint32_t kBlock = 8192, kBlocks = 56;  // a kind 5 image: 458752 bytes
    std::vector<uint8_t> image(kBlock * kBlocks);
    // The second term makes neighbouring blocks differ: byte 0 of block 0 is 0, and byte 0 of
    // block 1 is 8192 >> 9 = 16. With i * 7 alone the blocks would be equal, and a swapped pair
    // would go unseen.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    for (uint32_t b = 0; b < kBlocks; ++b) {
        const uint32_t offset = b * kBlock;
        const auto first = image.begin() + offset;
        // The 4096 immediate bytes use up the whole first burst, so the target has to ask for the
        // other 4096 with an R2T.
        client.Send(Command(++itt, cmdSn++, WriteBufferCdb(0, offset, kBlock), kBlock, false, true,
                            std::vector<uint8_t>(first, first + 4096)));
        IscsiPdu r2t = client.Receive();
        ASSERT_EQ(r2t.Opcode(), kIscsiR2T);
        ASSERT_EQ(r2t.Get32(40), 4096u);
        // The target tag from the R2T is sent back, since it tells the target which request this
        // data answers.
        client.Send(DataOut(itt, r2t.Get32(20), 4096, std::vector<uint8_t>(first + 4096, first + kBlock), true));
        IscsiPdu status = client.Receive();
        ASSERT_EQ(status.Opcode(), kIscsiScsiResponse);
        ASSERT_EQ(status.bhs[3], 0);
    }
    // A zero length carries no data and starts the commit, whose answer is due after the
    // configured 300 ms.
    client.Send(Command(++itt, cmdSn++, WriteBufferCdb(0, 0, 0), 0, false, false));
    client.Send(NopOut(0x500, cmdSn));
    // The order of these two answers is the proof: a target that blocked during the commit would
    // send the SCSI Response first.
    IscsiPdu first = client.Receive();
    EXPECT_EQ(first.Opcode(), kIscsiNopIn);  // answered while the commit is pending
    IscsiPdu committed = client.Receive();
    EXPECT_EQ(committed.Opcode(), kIscsiScsiResponse);
    EXPECT_EQ(committed.bhs[3], 0);
    ASSERT_EQ(record.ScsiStored().count(0), 1u);
    EXPECT_EQ(record.ScsiStored().at(0), image);

    client.Send(Request(kIscsiLogoutRequest, 0x80, 0x600, cmdSn, true));
    EXPECT_EQ(client.Receive().Opcode(), kIscsiLogoutResponse);
    EXPECT_EQ(client.Receive().bhs[0], 0xFF);  // then the target closes
}

TEST_F(IscsiServerTest, ADroppedConnectionEndsTheClientsWaitAndTheNextConnectionIsServed) {
    // The rule hits the first WRITE BUFFER only, so the same write succeeds on the second
    // connection.
    Start("completion_delay_ms = 0\non write_buffer times=1 -> drop\n");
    {
        Client client(server->Address());
        // Goes straight from the security stage to full feature without operational keys; the
        // protocol's defaults then apply, and they allow the immediate data used below.
        client.Send(Login(0, 3, NormalLoginKeys()));
        ASSERT_EQ(client.Receive().Get16(36), 0u);
        // Takes the pending unit attention, which would otherwise answer the write in place of the
        // drop rule.
        client.Send(Command(1, 1, {0x00, 0, 0, 0, 0, 0}, 0, false, false));
        EXPECT_EQ(client.Receive().bhs[3], kTargetCheckCondition);  // the unit attention
        client.Send(Command(2, 2, WriteBufferCdb(0, 0, 4), 4, false, true, {1, 2, 3, 4}));
        EXPECT_EQ(client.Receive().bhs[0], 0xFF);
    }
    // The block above has closed the first socket by now. The new session numbers its commands
    // from 1 and gets a unit attention of its own.
    Client again(server->Address());
    again.Send(Login(0, 3, NormalLoginKeys()));
    ASSERT_EQ(again.Receive().Get16(36), 0u);
    again.Send(Command(1, 1, {0x00, 0, 0, 0, 0, 0}, 0, false, false));
    EXPECT_EQ(again.Receive().bhs[3], kTargetCheckCondition);
    again.Send(Command(2, 2, WriteBufferCdb(0, 0, 4), 4, false, true, {1, 2, 3, 4}));
    IscsiPdu status = again.Receive();
    EXPECT_EQ(status.Opcode(), kIscsiScsiResponse);
    EXPECT_EQ(status.bhs[3], 0);
}

TEST_F(IscsiServerTest, ConnectionsBeyondTheBoundAreClosedAtOnce) {
    Start("completion_delay_ms = 0");
    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 0; i < kIscsiMaxConnections; ++i) {
        clients.push_back(std::make_unique<Client>(server->Address()));
        ASSERT_TRUE(clients.back()->Connected());
        clients.back()->Send(Login(0, 1, NormalLoginKeys()));
        // Waiting for the login answer proves that the server has taken this connection before the
        // next one is opened.
        ASSERT_EQ(clients.back()->Receive().Opcode(), kIscsiLoginResponse) << "connection " << i;
    }
    // Counts the server's notes about refused connections. The text names the bound, so it has to
    // change together with kIscsiMaxConnections.
    const auto refusedNote = [this] {
        const auto lines = record.Lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("iscsi connection refused: 16 connections are open") != std::string::npos;
        });
    };
    {
        Client extra(server->Address());
        // The kernel completes the handshake for a listening socket, so connect succeeds even
        // here; the refusal shows only as a close.
        ASSERT_TRUE(extra.Connected());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(extra.Receive().bhs[0], 0xFF);  // closed, not left waiting for a login
        // The 2 s lie well below the client's 5 s read limit, so a read that merely timed out
        // cannot pass for a close.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(refusedNote(), 1);
    }
    // Once one goes, a new connection is served again.
    clients.pop_back();
    bool served = false;
    // The server notices the closed socket on its own thread, at a time the test can't know. Up to
    // 40 tries with 50 ms pauses give it 2 s or more, and a try that is still refused closes its
    // socket before the next one.
    for (int attempt = 0; attempt < 40 && !served; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Client next(server->Address());
        if (!next.Connected()) continue;
        next.Send(Login(0, 1, NormalLoginKeys()));
        served = next.Receive().Opcode() == kIscsiLoginResponse;
    }
    EXPECT_TRUE(served);
}

// Listen alone is under test: Run is not called and no client connects.
TEST(IscsiServerListen, RefusesAddressesOffTheLoopbackUnlessAllowed) {
    SimConfig config;
    SimRecord record;
    ScsiScanner scanner(config, record);
    std::string error;
    {
        IscsiServer server(config, scanner, record);
        EXPECT_FALSE(server.Listen("0.0.0.0:0", false, error));
        EXPECT_NE(error.find("not a loopback address"), std::string::npos);
    }
    {
        IscsiServer server(config, scanner, record);
        EXPECT_TRUE(server.Listen("0.0.0.0:0", true, error)) << error;
    }
    // No port, a host name in place of an address, a port above 65535 and a negative port.
    for (const char* bad : {"127.0.0.1", "localhost:0", "127.0.0.1:70000", "127.0.0.1:-1"}) {
        IscsiServer server(config, scanner, record);
        EXPECT_FALSE(server.Listen(bad, false, error)) << bad;
    }
}

}  // namespace
}  // namespace fw
