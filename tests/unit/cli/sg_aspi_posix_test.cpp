// The SG_IO ASPI manager driven through a fake driver at the system-call boundary (Linux).
#include <fcntl.h>
#include <unistd.h>
#include <scsi/sg.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "cli/sg_platform_posix.h"
#include "core/app_state.h"
#include "scsi/scanner_discovery.h"
#include "scsi/scsi_download.h"
#include "scsi/scsi_request.h"
#include "scsi/sg_aspi_posix.h"
#include "support/quiet_host.h"
#include "unit/cli/cli_fixture.h"
#include "unit/scsi/manager_test_support.h"

namespace fw {
namespace {

// How the fake driver ends one SG_IO.
struct Answer {
    // A negative result makes the fake ioctl fail with errno EIO; the status fields below are
    // still written into the caller's header.
    int result = 0;
    int hostStatus = 0;
    int driverStatus = 0;
    uint8_t status = 0;
    // Copied out only up to the caller's mx_sb_len; left empty, it reports a sense length of 0.
    std::vector<uint8_t> sense;
    // Reaches the caller only on a request that reads from the device, and then cut to the length
    // it asked for.
    std::vector<uint8_t> dataIn;
};

// A fake SCSI generic driver: device nodes with their SCSI address, and a
// scanner behind every node that answers as the loader's scanner does.
struct FakeDriver {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, sg_scsi_id> nodes;
    // Looked up before `nodes`, so a path can be refused with a chosen errno without having a node
    // at all.
    std::map<std::string, int> openErrors;
    // Descriptor to node path. The numbers are only keys of this map, counted up from nextFd and
    // not given out twice, so a call on a closed one finds nothing and gets EBADF.
    std::map<int, std::string> open;
    std::vector<int> closed;
    int nextFd = 40;

    // Every SG_IO as received: node, direction, CDB, outgoing data.
    struct Io {
        std::string node;
        int direction;
        std::vector<uint8_t> cdb;
        std::vector<uint8_t> dataOut;
        unsigned length;
        unsigned timeout = 0;  // ms, as handed to SG_IO
    };
    std::vector<Io> ios;
    // Called with `mutex` held, so a replacement must not lock it again. The default ends every
    // request with good status and no data.
    std::function<Answer(const Io&)> answer = [](const Io&) { return Answer{}; };
    // The wait ends by itself after 5 seconds, so a test that fails before Release() does not
    // hang.
    bool holdRequests = false;  // SG_IO waits until released
    bool released = false;

    // Adding the same index again replaces the address. No lock is taken here, so nodes are to be
    // added while no request is running.
    void AddNode(int index, int host, int channel, int id, int lun = 0) {
        sg_scsi_id address{};
        address.host_no = host;
        address.channel = channel;
        address.scsi_id = id;
        address.lun = lun;
        // Peripheral device type 6 is a scanner in SCSI; a test that wants another type overwrites
        // the field afterwards.
        address.scsi_type = 6;
        nodes["/dev/sg" + std::to_string(index)] = address;
    }

    // `released` stays set, so later requests pass without waiting until a test puts it back to
    // false.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// Each function holds its own reference to the driver, which therefore outlives the test body if a
// thread is still inside a late request. Each one also takes the driver's mutex, since the manager
// may call from several threads.
SgSystemCalls CallsOf(const std::shared_ptr<FakeDriver>& driver) {
    SgSystemCalls calls;
    calls.open = [driver](const char* path, int flags) {
        std::lock_guard<std::mutex> lock(driver->mutex);
        // Masking with O_ACCMODE leaves only the access mode to be compared, so further open flags
        // do not matter.
        EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
        if (auto error = driver->openErrors.find(path); error != driver->openErrors.end()) {
            errno = error->second;
            return -1;
        }
        if (!driver->nodes.count(path)) {
            errno = ENOENT;
            return -1;
        }
        const int fd = driver->nextFd++;
        driver->open[fd] = path;
        return fd;
    };
    calls.close = [driver](int fd) {
        std::lock_guard<std::mutex> lock(driver->mutex);
        driver->closed.push_back(fd);
        driver->open.erase(fd);
        return 0;
    };
    calls.ioctl = [driver](int fd, unsigned long request, void* argument) {
        // A unique_lock, because the wait for release further down has to give the mutex up while
        // it sleeps.
        std::unique_lock<std::mutex> lock(driver->mutex);
        auto node = driver->open.find(fd);
        if (node == driver->open.end()) {
            errno = EBADF;
            return -1;
        }
        if (request == SG_GET_SCSI_ID) {
            *static_cast<sg_scsi_id*>(argument) = driver->nodes[node->second];
            return 0;
        }
        if (request != SG_IO) {
            errno = EINVAL;
            return -1;
        }
        auto& io = *static_cast<sg_io_hdr_t*>(argument);
        EXPECT_EQ(io.interface_id, 'S');
        // The CDB and the outgoing data are copied, so the record stays valid after the caller has
        // reused or freed its request.
        FakeDriver::Io seen{node->second, io.dxfer_direction,
                            std::vector<uint8_t>(io.cmdp, io.cmdp + io.cmd_len), {}, io.dxfer_len};
        if (io.dxfer_direction == SG_DXFER_TO_DEV) {
            const auto* data = static_cast<const uint8_t*>(io.dxferp);
            seen.dataOut.assign(data, data + io.dxfer_len);
        }
        seen.timeout = io.timeout;
        // Recorded before the wait below, so a test can see in `ios` that a request has arrived
        // while it is still being held. The wait frees the mutex, which lets a second request come
        // in meanwhile.
        driver->ios.push_back(seen);
        if (driver->holdRequests)
            driver->changed.wait_for(lock, std::chrono::seconds(5), [&] { return driver->released; });
        const Answer answer = driver->answer(seen);
        io.host_status = static_cast<unsigned short>(answer.hostStatus);
        io.driver_status = static_cast<unsigned short>(answer.driverStatus);
        io.status = answer.status;
        // The smaller of the two sizes: a 14-byte sense goes over whole when mx_sb_len is 14 or
        // more, otherwise only its first mx_sb_len bytes do.
        io.sb_len_wr = static_cast<unsigned char>(std::min<size_t>(answer.sense.size(), io.mx_sb_len));
        if (io.sb_len_wr != 0) std::memcpy(io.sbp, answer.sense.data(), io.sb_len_wr);
        if (io.dxfer_direction == SG_DXFER_FROM_DEV && !answer.dataIn.empty())
            std::memcpy(io.dxferp, answer.dataIn.data(), std::min<size_t>(answer.dataIn.size(), io.dxfer_len));
        if (answer.result < 0) errno = EIO;
        return answer.result;
    };
    return calls;
}

class SgAspiTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    std::vector<std::string> notes;
    test::QuietHost host;

    // The callback writes to the fixture's `notes`, so the loader must not outlive the fixture;
    // the tests keep it as a local.
    std::unique_ptr<SgAspiLoader> MakeLoader() {
        return std::make_unique<SgAspiLoader>(CallsOf(driver),
                                              [this](const std::string& text) { notes.push_back(text); });
    }
};

TEST_F(SgAspiTest, HostsBecomeAdaptersInOrderAndUnusableNodesAreNoted) {
    // Adapters are numbered over the hosts present, not by host number: hosts 0 and 2 become
    // adapters 0 and 1. Within a host the target id decides the order, so /dev/sg2 (id 1) comes
    // before /dev/sg0 (id 3) although its node number is higher.
    driver->AddNode(0, 2, 0, 3);
    driver->AddNode(1, 0, 0, 5);
    driver->AddNode(2, 2, 0, 1);
    driver->AddNode(4, 2, 0, 6, 1);  // logical unit 1: not reachable
    driver->AddNode(5, 2, 1, 3);     // id 3 again on a second channel: not reachable
    driver->openErrors["/dev/sg3"] = EACCES;
    auto loader = MakeLoader();
    AspiEntryPoints entry;
    ASSERT_EQ(loader->Load(entry), AspiLoader::LoadResult::Loaded);
    // ASPI packs two values here: the high byte 0x01 is SS_COMP, the low byte 0x02 the number of
    // adapters, one for each of the two hosts.
    EXPECT_EQ(entry.getSupportInfo(), 0x0102u);

    const auto devices = loader->Devices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].path, "/dev/sg1");  // adapter 0 = host 0
    EXPECT_EQ(devices[1].path, "/dev/sg2");  // adapter 1 = host 2, id 1
    EXPECT_EQ(devices[2].path, "/dev/sg0");  // adapter 1 = host 2, id 3, channel 0
    EXPECT_EQ(devices[0].adapter, 0);
    EXPECT_EQ(devices[2].adapter, 1);
    // Only the node that could not be opened is noted; the logical unit 1 and the second channel
    // are left out without a note.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("/dev/sg3"), std::string::npos);

    loader->Unload();
    EXPECT_TRUE(driver->open.empty()) << "every node is closed on unload";
}

TEST_F(SgAspiTest, NoDevicesLooksLikeAManagerWithoutAdapters) {
    auto loader = MakeLoader();
    ScsiLink link(*loader, host);
    // With no node added the search finds nothing and returns 0, and the user gets exactly one
    // warning, worded as for an ASPI manager that is not there.
    EXPECT_EQ(FindScanner(link, Owner::MainDialog), 0);
    ASSERT_EQ(host.warnings, 1);
    EXPECT_EQ(host.lastWarning, "Source Message: ASPI for Windows is not initialized !!");
    ReleaseAspi(link);
}

// What the kernel read at attach (sysfs) and SG_GET_SCSI_ID name the devices;
// no SG_IO reaches any of them until one is asked on purpose, and that one
// carries its own time limit.
TEST_F(SgAspiTest, DevicesAreFoundWithoutACommandAndARequestCarriesItsOwnLimit) {
    // The process id keeps test runs that share the temporary folder apart; leftovers of an
    // earlier run under the same id are removed first.
    const auto sysfs = std::filesystem::temp_directory_path() / ("fw_sysfs_" + std::to_string(::getpid()));
    std::filesystem::remove_all(sysfs);
    // Lays out one device as sysfs does, one value per file with a newline at the end. The
    // identity strings expected below have lost that newline but keep their padding blanks.
    auto attributes = [&](int sg, const char* type, const char* vendor, const char* model, const char* rev) {
        const auto folder = sysfs / "class" / "scsi_generic" / ("sg" + std::to_string(sg)) / "device";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "type") << type << '\n';
        std::ofstream(folder / "vendor") << vendor << '\n';
        std::ofstream(folder / "model") << model << '\n';
        std::ofstream(folder / "rev") << rev << '\n';
    };
    attributes(0, "6", "Q.L.Z.  ", "JQ-Z4077 nfb    ", "1.00");
    attributes(1, "0", "DISKCO  ", "BIGDISK         ", "0001");
    driver->AddNode(0, 0, 0, 1);
    driver->AddNode(1, 0, 0, 2);
    // AddNode makes every node a scanner; the driver has to report the same type 0 that the sysfs
    // file gives for the disk.
    driver->nodes["/dev/sg1"].scsi_type = 0;
    driver->AddNode(2, 0, 0, 4);  // sysfs tells nothing of it
    SgSystemCalls calls = CallsOf(driver);
    calls.sysfsRoot = sysfs.string();
    SgAspiLoader loader(calls);
    ScsiLink link(loader, host);

    std::vector<ScsiDeviceInfo> devices;
    ASSERT_TRUE(KnownScsiDevices(link, Owner::MainDialog, devices).Ok());
    EXPECT_TRUE(driver->ios.empty()) << "a device was sent a command while looking";
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_TRUE(devices[0].identityKnown);
    EXPECT_TRUE(devices[0].acceptedScanner);
    EXPECT_EQ(std::string(devices[0].identity.vendor), "Q.L.Z.  ");
    EXPECT_EQ(std::string(devices[0].identity.product), "JQ-Z4077 nfb    ");
    EXPECT_EQ(std::string(devices[0].identity.revision), "1.00");
    EXPECT_EQ(devices[1].type, 0);
    EXPECT_FALSE(devices[1].acceptedScanner);
    // Without sysfs files there is no vendor or model to be had, but SG_GET_SCSI_ID still gives
    // the type, so the two are known independently of each other.
    EXPECT_FALSE(devices[2].identityKnown);
    EXPECT_TRUE(devices[2].typeKnown);
    EXPECT_EQ(devices[2].type, 6);
    EXPECT_EQ(devices[2].at.target, 4);

    link.requestTimeoutMs = 7000;
    link.target = devices[2].at;
    EXPECT_EQ(TestUnitReady(link, 4), 0);
    ASSERT_EQ(driver->ios.size(), 1u);
    EXPECT_EQ(driver->ios[0].node, "/dev/sg2");
    EXPECT_EQ(driver->ios[0].timeout, 7000u + kTransportLimitMarginMs) << "the request's own limit, a little more";
    ReleaseAspi(link);
    std::filesystem::remove_all(sysfs);
}

// How each kind of driver outcome reaches the caller as a ScsiResult.
TEST_F(SgAspiTest, DriverOutcomesBecomeAspiResults) {
    driver->AddNode(0, 0, 0, 2);
    struct Case {
        const char* name;
        Answer answer;
        // 0x0104 is 0x0100 plus the SRB status SS_ERR (4), built like 0x0100 + SS_INVALID_HA at
        // the end of the test. The busy case gives 0x0008, the bare target status.
        ScsiResult expected;
        uint8_t key, asc, ascq;
        uint8_t hostStatus = 0;  // as an ASPI manager names it
    };
    // Fixed-format sense data: byte 2 holds the key (0x02), byte 12 the ASC (0x04) and byte 13 the
    // ASCQ (0x01), which are the three values the check condition case expects.
    const std::vector<uint8_t> sense = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04, 0x01};
    // Each Answer lists result, host status, driver status, SCSI status, sense and data in that
    // order, so {0, 0, 0x08, 0x02, sense, {}} is driver status 8 with CHECK CONDITION (2).
    const Case cases[] = {
        {"good", Answer{}, 0, 0, 0, 0},
        {"check condition", Answer{0, 0, 0x08, 0x02, sense, {}}, 0x0204, 0x02, 0x04, 0x01},
        {"busy", Answer{0, 0, 0, 0x08, {}, {}}, 0x0008, 0, 0, 0},
        {"no connection", Answer{0, 0x01, 0, 0, {}, {}}, 0x0104, 0, 0, 0, HASTAT_SEL_TO},
        {"host time-out", Answer{0, 0x03, 0, 0, {}, {}}, 0x0104, 0, 0, 0, HASTAT_TIMEOUT},
        // Aborted by the midlayer at its own limit, then requeued after a device reset.
        {"requeued after an abort", Answer{0, 0x0D, 0, 0, {}, {}}, 0x0104, 0, 0, 0, HASTAT_COMMAND_TIMEOUT},
        {"transport disrupted", Answer{0, 0x0E, 0, 0, {}, {}}, 0x0104, 0, 0, 0, HASTAT_BUS_RESET},
        // A transport that gave up hands back CHECK CONDITION with zeroed sense: no answer of the scanner's.
        {"check condition, zero sense", Answer{0, 0, 0x08, 0x02, std::vector<uint8_t>(8, 0), {}}, 0x0104, 0, 0, 0,
         HASTAT_COMMAND_TIMEOUT},
        {"check condition, no sense", Answer{0, 0, 0, 0x02, {}, {}}, 0x0104, 0, 0, 0, HASTAT_COMMAND_TIMEOUT},
        {"driver time-out", Answer{0, 0, 0x06, 0, {}, {}}, 0x0104, 0, 0, 0},
        {"ioctl failed", Answer{-1, 0, 0, 0, {}, {}}, 0x0104, 0, 0, 0},
    };
    auto loader = MakeLoader();
    ScsiLink link(*loader, host);
    ASSERT_TRUE(test::LoadManager(link));
    // No case expects 0xFF, so the first one, which expects 0, also shows that the hook below was
    // called.
    uint8_t hostStatus = 0xFF;
    link.requestEnded = [&hostStatus](const SRB_ExecSCSICmd&, const Outcome& reply) {
        hostStatus = reply.hostStatus;
    };
    for (const Case& c : cases) {
        driver->answer = [&c](const FakeDriver::Io&) { return c.answer; };
        const Outcome reply = SendRequest(link, TestUnitReadyCommand(link, 2));
        EXPECT_EQ(ResultOf(reply), c.expected) << c.name;
        EXPECT_EQ(hostStatus, c.hostStatus) << c.name;
        EXPECT_EQ(reply.sense.key, c.key) << c.name;
        EXPECT_EQ(reply.sense.asc, c.asc) << c.name;
        EXPECT_EQ(reply.sense.ascq, c.ascq) << c.name;
    }
    // Addresses the driver has no node for.
    link.target.adapter = 1;
    EXPECT_EQ(TestUnitReady(link, 2), 0x0100 + SS_INVALID_HA);
    // Adapter 0 exists, since the one host became it, so now the target is at fault: only id 2 has
    // a node.
    link.target.adapter = 0;
    EXPECT_EQ(TestUnitReady(link, 3), 0x0100 + SS_NO_DEVICE);
}

TEST_F(SgAspiTest, DiscoveryAndDownloadRunThroughTheDriver) {
    driver->AddNode(0, 1, 0, 4);
    driver->AddNode(1, 3, 0, 2);  // adapter 1: the scanner
    // The whole 0x70000 bytes are compared with the image at the end, so a block that was not sent
    // shows up unless the image holds only 0xFF there.
    std::vector<uint8_t> received(0x70000, 0xFF);
    driver->answer = [&received](const FakeDriver::Io& io) {
        Answer answer;
        if (io.cdb[0] == 0x12) {
            // The device on adapter 0 answers as a disk of another vendor, so the search has to go
            // on to adapter 1 to find the scanner.
            answer.dataIn = io.node == "/dev/sg1" ? test::InquiryReply(0x06, "Q.L.Z.  ", "JQ-Z4077 nfb    ")
                                                  : test::InquiryReply(0x00, "OTHER   ", "DISK            ");
        }
        if (io.cdb[0] == 0x3B) {
            // WRITE BUFFER carries its offset in CDB bytes 3 to 5, highest byte first: 06 E0 00
            // gives 0x06E000. The copy below has no bounds check, so offset plus length must stay
            // within `received`; a request without data copies nothing.
            const uint32_t offset = static_cast<uint32_t>(io.cdb[3] << 16 | io.cdb[4] << 8 | io.cdb[5]);
            std::copy(io.dataOut.begin(), io.dataOut.end(), received.begin() + offset);
        }
        return answer;
    };
    AppState app;
    test::LoadKind5Image(app);

    auto loader = MakeLoader();
    ScsiLink link(*loader, host);
    ASSERT_EQ(DownloadScsi(link, app), 1) << host.lastWarning;
    EXPECT_EQ(link.target.adapter, 1);
    EXPECT_EQ(link.target.target, 2);
    EXPECT_EQ(received, app.image.bytes);

    // Directions as the requests need them: INQUIRY in, TEST UNIT READY none,
    // blocks out, the final WRITE BUFFER none.
    std::map<uint8_t, int> directions;
    // emplace keeps the first entry for an opcode, so 0x3B stands for the first WRITE BUFFER, a
    // data block. The final one, which carries no data, is therefore checked through ios.back().
    // An opcode that was not sent reads as 0, which is none of the SG_DXFER values.
    for (const auto& io : driver->ios) directions.emplace(io.cdb[0], io.direction);
    EXPECT_EQ(directions[0x12], SG_DXFER_FROM_DEV);
    EXPECT_EQ(directions[0x00], SG_DXFER_NONE);
    EXPECT_EQ(directions[0x3B], SG_DXFER_TO_DEV);
    EXPECT_EQ(driver->ios.back().direction, SG_DXFER_NONE);
    EXPECT_EQ(driver->ios.front().length, 96u);
    ReleaseAspi(link);
}

// A request the driver does not finish in time: the caller's block and buffer
// are let go at once and the late answer never reaches them.
TEST_F(SgAspiTest, AbortedRequestLeavesTheCallersBufferAlone) {
    driver->AddNode(0, 0, 0, 1);
    driver->holdRequests = true;
    driver->answer = [](const FakeDriver::Io&) {
        Answer answer;
        answer.dataIn = test::InquiryReply(0x06, "Q.L.Z.  ", "LATE ANSWER     ");
        return answer;
    };
    auto loader = MakeLoader();
    ScsiLink link(*loader, host);
    ASSERT_TRUE(test::LoadManager(link));
    // Both limits are far below the 5 seconds the fake driver holds a request, so the caller gives
    // up while the driver still has it.
    link.requestTimeoutMs = 50;
    link.abortGraceMs = 50;

    const Outcome reply = SendRequest(link, InquiryCommand(link, 1));
    EXPECT_EQ(ResultOf(reply), kScsiTimedOut);
    EXPECT_EQ(reply.cause, Cause::TimedOut);
    EXPECT_EQ(link.Block6().SRB_Status, SS_ABORTED);

    driver->Release();
    // The late answer's thread ends with its request; give it the time.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> lock(driver->mutex);
            if (!driver->ios.empty() && driver->released) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A request is in `ios` before it is answered, so the loop above can end before the reply has
    // been written; this pause gives a wrong copy the time to happen.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The product name starts at byte 16 of INQUIRY data, so a late copy would leave the 'L' of
    // "LATE ANSWER" here.
    EXPECT_EQ(link.inquiryData[16], 0) << "the late reply was copied into the caller's buffer";
    ReleaseAspi(link);
}

// The command line over the fake driver: the same code as on a real machine.
class CliOverSgTest : public SgAspiTest {
protected:
    void SetUp() override {
        driver->answer = [](const FakeDriver::Io& io) {
            Answer answer;
            if (io.cdb[0] == 0x12) answer.dataIn = test::InquiryReply(0x06, "Q.L.Z.  ", "JQ-Z4077 nfb    ");
            if (io.cdb[0] == 0xE0) answer.dataIn = std::vector<uint8_t>(24, '1');
            return answer;
        };
        UseSgDevices(platform, CallsOf(driver));
        // The fake driver's nodes are the sg nodes here; the machine's /dev is not asked.
        platform.notScsiNode = [driver = driver](const std::string& path) {
            std::lock_guard<std::mutex> lock(driver->mutex);
            return driver->nodes.count(path) ? std::string() : std::string("No such file or directory");
        };
        // A null port: these tests have no serial device to offer.
        platform.makeSerialPort = [] { return std::unique_ptr<SerialPortDevice>(); };
    }

    // Runs the command line inside the test process with fresh output streams. Platform and driver
    // are shared between calls, so the requests of one run stay in `ios` for the next.
    CliRun Cli(const std::vector<std::string>& words) {
        std::ostringstream out, err;
        const int code = RunCli(words, out, err, false, platform);
        return {code, out.str(), err.str()};
    }

    CliPlatform platform;
};

TEST_F(CliOverSgTest, ListNamesEachDevicesNodeAndDeviceChoosesByIt) {
    // The node numbers run against the host order on purpose: /dev/sg0 is on host 2 and becomes
    // adapter 1, so choosing by node is seen to differ from choosing by position.
    driver->AddNode(0, 2, 0, 3);
    driver->AddNode(1, 0, 0, 5);
    const CliRun list = Cli({"list"});
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_TRUE(Contains(list.out, "  0:5  /dev/sg1       6  Q.L.Z.    JQ-Z4077 nfb      1.00\n")) << list.out;
    EXPECT_TRUE(Contains(list.out, "  1:3  /dev/sg0       6  Q.L.Z.    JQ-Z4077 nfb      1.00\n")) << list.out;
    EXPECT_TRUE(Contains(list.out, "2 scanners: send and about need --device")) << list.out;

    std::string image = std::string(kHeaderLine) + TextRecords(0x100, "JQ-Z4077 UNIT = MECHA-CONTROL VERSION = 1.23    ") +
                        kEndLine;
    const std::string path = (std::filesystem::temp_directory_path() / "fwcli_sg_k5.mot").string();
    std::ofstream(path, std::ios::binary) << image;
    {
        std::lock_guard<std::mutex> lock(driver->mutex);
        // Drops the requests of the list run, so that the checks below see only those of the send.
        driver->ios.clear();
    }
    const CliRun send = Cli({"send", path, "--scsi", "--device", "/dev/sg0", "--dry-run", "--no-history"});
    std::filesystem::remove(path);
    ASSERT_EQ(send.code, 0) << send.err;
    EXPECT_TRUE(Contains(send.out, "  scanner      SCSI 1:3 (/dev/sg0): Q.L.Z.   JQ-Z4077 nfb     1.00\n")) << send.out;
    // Held to the end of the test, so no further Cli call may follow: the fake driver's functions
    // lock the same mutex.
    std::lock_guard<std::mutex> lock(driver->mutex);
    bool readyTested = false;
    for (const auto& io : driver->ios) {
        if (io.cdb[0] == 0x12) continue;  // discovery asks every device
        EXPECT_EQ(io.node, "/dev/sg0") << "only the named device is asked after discovery";
        readyTested |= io.cdb[0] == 0x00;
        EXPECT_NE(io.cdb[0], 0x3B) << "a dry run writes nothing";
    }
    // Without this the loop would also pass if the send had asked nothing but INQUIRY.
    EXPECT_TRUE(readyTested);
}

// The bus search asks targets 0..7: a node behind target 9 is refused as
// out of range, as the address typed is.
TEST_F(CliOverSgTest, ANodeBeyondTargetSevenIsOutOfRangeAsItsAddressIs) {
    // The node exists, so the refusals below come from the range and not from a missing device.
    driver->AddNode(0, 0, 0, 9);
    const std::string path = (std::filesystem::temp_directory_path() / "fwcli_sg_range.mot").string();
    std::ofstream(path, std::ios::binary) << test::Kind5Text();
    for (const char* device : {"/dev/sg0", "0:9"}) {
        SCOPED_TRACE(device);
        const CliRun send = Cli({"send", path, "--scsi", "--device", device, "--dry-run", "--no-history"});
        EXPECT_EQ(send.code, 2) << send.err;
        EXPECT_TRUE(Contains(send.err, "out of range")) << send.err;
        EXPECT_TRUE(Contains(send.err, "target 0-7")) << send.err;
        EXPECT_TRUE(Contains(send.err, "see 'fwload-cli help send'\n")) << send.err;
    }
    std::filesystem::remove(path);
}

TEST_F(CliOverSgTest, WithoutUsableNodesTheAspiMessageGetsTheLinuxReason) {
    const CliRun none = Cli({"list"});
    EXPECT_EQ(none.code, 4);
    EXPECT_TRUE(Contains(none.err, "Source Message: ASPI for Windows is not initialized !!\n")) << none.err;
    // Linux terms first, the ASPI manager's words after them.
    EXPECT_EQ(none.err.rfind("fwload-cli: no SCSI device to talk to: this Linux system has no /dev/sg device", 0), 0u)
        << none.err;

    driver->AddNode(0, 0, 0, 1);
    // The node is there, but opening it fails. The exit code stays 4 as with no node at all; only
    // the reason in the message changes, with the path and the system's own error text.
    driver->openErrors["/dev/sg0"] = EACCES;
    const CliRun denied = Cli({"about", "--scsi"});
    EXPECT_EQ(denied.code, 4);
    EXPECT_TRUE(Contains(denied.err, "no /dev/sg device could be used: /dev/sg0: Permission denied; read-write "
                                     "access is needed: the fwload-cli package gives a scanner's node to the group "
                                     "scanner (adduser USER scanner, then log in again), or run as root"))
        << denied.err;
}


// Two workers on one node: the driver gets the second request only after the
// first has ended; on two nodes both are with the driver at once.
TEST_F(SgAspiTest, RequestsToOneNodeGoOneAfterAnotherToTwoNodesSideBySide) {
    driver->AddNode(0, 0, 0, 1);
    driver->AddNode(1, 0, 0, 2);
    struct Case {
        const char* name;
        uint8_t second;       // the target of the second request
        size_t atTheDriver;   // requests the driver holds before it lets any go
    };
    for (const Case& c : {Case{"two nodes", 2, 2}, Case{"one node", 1, 1}}) {
        SCOPED_TRACE(c.name);
        {
            // The driver is shared by both rounds and still released after the first, so the hold
            // has to be set up again before new requests are sent.
            std::lock_guard<std::mutex> lock(driver->mutex);
            driver->ios.clear();
            driver->holdRequests = true;
            driver->released = false;
        }
        auto loader = MakeLoader();
        AspiEntryPoints entry;
        ASSERT_EQ(loader->Load(entry), AspiLoader::LoadResult::Loaded);
        // Zeroed blocks mean adapter 0 and, with a length of 6, a CDB of six zero bytes, which is
        // TEST UNIT READY. They have to stay alive until their status has left SS_PENDING, as the
        // manager writes it there.
        SRB_ExecSCSICmd first{}, second{};
        for (auto [srb, target] : {std::pair{&first, uint8_t{1}}, std::pair{&second, c.second}}) {
            srb->SRB_Cmd = SC_EXEC_SCSI_CMD;
            srb->SRB_Target = target;
            srb->SRB_CDBLen = 6;
            ASSERT_EQ(entry.sendCommand(srb), SS_PENDING);
        }
        // Long enough for a second request that is not held back to reach the driver.
        for (int i = 0; i < 40; ++i) {
            {
                std::lock_guard<std::mutex> lock(driver->mutex);
                // Two nodes end the wait early. For one node the full 40 times 5 ms pass, because
                // only time can show that the second request is being held back; 200 ms is still
                // well inside the driver's 5 second hold.
                if (driver->ios.size() >= 2) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        {
            std::lock_guard<std::mutex> lock(driver->mutex);
            EXPECT_EQ(driver->ios.size(), c.atTheDriver);
        }
        driver->Release();
        for (const SRB_ExecSCSICmd* srb : {&first, &second}) {
            // Up to 400 times 5 ms, so 2 seconds for each request. The status is changed by
            // another thread, hence the read through LoadSrbStatus.
            for (int i = 0; i < 400 && LoadSrbStatus(srb->SRB_Status) == SS_PENDING; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(LoadSrbStatus(srb->SRB_Status), SS_COMP);
        }
        // The last local of the round, so it is unlocked before the loader is destroyed; closing a
        // node takes the same mutex.
        std::lock_guard<std::mutex> lock(driver->mutex);
        // In the one-node round this shows that the second request was delayed and not dropped.
        EXPECT_EQ(driver->ios.size(), 2u);
    }
}

}  // namespace
}  // namespace fw
