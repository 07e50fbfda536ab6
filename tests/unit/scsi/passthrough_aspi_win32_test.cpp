// The built-in pass-through manager driven through a fake storage stack at the
// CreateFile / DeviceIoControl / GetOverlappedResult / CancelIoEx boundary (Windows).
#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "scsi/manager_choice.h"
#include "scsi/passthrough_aspi_win32.h"
#include "scsi/scanner_discovery.h"
#include "scsi/scsi_download.h"
#include "scsi/scsi_request.h"
#include "support/recording_host.h"
#include "unit/scsi/fake_aspi.h"
#include "unit/scsi/manager_test_support.h"

namespace fw {
namespace {

// How the fake device ends one pass-through request.
struct Answer {
    // Any value but ERROR_SUCCESS makes Apply return before it touches the request, so status,
    // sense and dataIn then have no effect.
    DWORD error = ERROR_SUCCESS;  // the call fails with this
    UCHAR status = 0;             // SCSI status byte
    std::vector<uint8_t> sense;
    // Reaches the caller only when the request's direction is SCSI_IOCTL_DATA_IN, and at most as
    // many bytes as it asked for.
    std::vector<uint8_t> dataIn;
};

// When it ends: at once (DeviceIoControl returns TRUE), later (pending until
// GetOverlappedResult; held back while `hold` is set), or only when cancelled.
enum class Completion { AtOnce, Later, Never };

// One entry of a bus's unit list. The reply takes the path from here and not from the bus's
// position, so a test must keep the two in step itself. An empty inquiry gives a unit that is
// listed with zero inquiry bytes.
struct Unit {
    uint8_t path, target;
    bool claimed;
    std::vector<uint8_t> inquiry;
};

// A port number missing from FakeStack::ports answers ERROR_FILE_NOT_FOUND when opened; one that
// is present opens unless openError is set. The two errors are separate so that a port can open
// and still refuse its bus list.
struct FakePort {
    DWORD openError = ERROR_SUCCESS;
    DWORD inquiryError = ERROR_SUCCESS;  // IOCTL_SCSI_GET_INQUIRY_DATA fails with it
    // The outer index is the bus's place in the reply. An empty inner list is a bus without units,
    // which still counts as a bus.
    std::vector<std::vector<Unit>> buses;
    size_t padding = 0;  // bytes put before the first unit, to make the reply large
};

// One pass-through request as the port received it.
struct Io {
    int port;
    uint8_t path, target, lun;
    std::vector<uint8_t> cdb;
    UCHAR dataIn;
    ULONG length;
    std::vector<uint8_t> dataOut;
    ULONG timeout;
    // True when the data buffer's address is a multiple of 4096. A null pointer meets this too, so
    // requests without data can go through the same check.
    bool alignedOwnBuffer;
};

// Copies rather than assigns through a pointer, so `at` needs no alignment. The four bytes must
// already lie inside the vector.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// The IOCTL_SCSI_GET_INQUIRY_DATA reply of a port, built with the toolchain's structures.
std::vector<uint8_t> InquiryDataReply(const FakePort& port) {
    // BusData is declared as an array of one, so the head is measured from its offset and the real
    // number of buses. With two buses that is 4 + 2 * 8 = 20 bytes, and the first unit starts at
    // 20 when there is no padding.
    const size_t head = offsetof(SCSI_ADAPTER_BUS_INFO, BusData) + port.buses.size() * sizeof(SCSI_BUS_DATA);
    std::vector<uint8_t> bytes(head + port.padding, 0);
    bytes[0] = static_cast<uint8_t>(port.buses.size());
    for (size_t b = 0; b < port.buses.size(); ++b) {
        const size_t record = offsetof(SCSI_ADAPTER_BUS_INFO, BusData) + b * sizeof(SCSI_BUS_DATA);
        bytes[record + offsetof(SCSI_BUS_DATA, NumberOfLogicalUnits)] = static_cast<uint8_t>(port.buses[b].size());
        // Holds the position of the offset field that must point at the next unit: first the bus's
        // own InquiryDataOffset, then the NextInquiryDataOffset of the unit just written. The
        // field of the last unit stays 0 and so ends the chain, as does the bus's own field when
        // it has no units.
        size_t link = record + offsetof(SCSI_BUS_DATA, InquiryDataOffset);
        for (const Unit& u : port.buses[b]) {
            // Units are appended at the current end. With two buses and 96-byte inquiries the
            // records take 12 + 96 = 108 bytes each and start at 20, 128 and 236.
            const size_t at = bytes.size();
            bytes.resize(at + offsetof(SCSI_INQUIRY_DATA, InquiryData) + u.inquiry.size(), 0);
            // Taken after the resize, which may move the vector's storage. For the same reason
            // `link` is kept as an index and not as a pointer.
            auto* data = reinterpret_cast<SCSI_INQUIRY_DATA*>(bytes.data() + at);
            data->PathId = u.path;
            data->TargetId = u.target;
            data->Lun = 0;
            data->DeviceClaimed = u.claimed;
            data->InquiryDataLength = static_cast<ULONG>(u.inquiry.size());
            std::memcpy(bytes.data() + at + offsetof(SCSI_INQUIRY_DATA, InquiryData), u.inquiry.data(),
                        u.inquiry.size());
            // Offsets in this reply count from its first byte, not from the record that holds
            // them.
            PutU32(bytes, link, static_cast<uint32_t>(at));
            link = at + offsetof(SCSI_INQUIRY_DATA, NextInquiryDataOffset);
        }
    }
    return bytes;
}

// A fake storage stack: SCSI ports with their buses, and a device behind
// every unit that answers as `answer` says.
struct FakeStack {
    // The calls built by CallsOf hold this while they run, except while getOverlappedResult waits.
    // `answer` is therefore called with it locked, and an answer function that called Ios() or
    // Release() would deadlock.
    std::mutex mutex;
    // Signalled by Release and by cancelIoEx, the two events that can end a held wait in
    // getOverlappedResult.
    std::condition_variable changed;
    std::map<int, FakePort> ports;
    // Handles not yet closed, with the port each belongs to. AllPortsClosed waits for this to
    // become empty.
    std::map<HANDLE, int> open;
    std::vector<std::string> opened;  // every path asked for
    // Raised by 4 before each use, so the first handle is 0x1004 and no value comes back. A handle
    // used after its close is then not found in `open` instead of reaching another port.
    uintptr_t nextHandle = 0x1000;
    std::vector<Io> ios;
    std::function<Answer(const Io&)> answer = [](const Io&) { return Answer{}; };
    Completion completion = Completion::AtOnce;
    // Also makes a request pend when completion is AtOnce. It does not hold back the inquiry data,
    // so a manager can be loaded while it is set.
    bool hold = false;
    std::vector<OVERLAPPED*> cancelled;
    std::vector<DWORD> wrongOpens;  // access/share/flags not as a port needs them

    // What getOverlappedResult needs to finish a pending request. `sptd` points into the caller's
    // own buffer, which must stay alive until the request ends, while `io` is a copy taken when it
    // was sent.
    struct Job {
        SCSI_PASS_THROUGH_DIRECT* sptd;
        Io io;
    };
    // Keyed by the OVERLAPPED, so requests outstanding at the same time each need their own.
    std::map<OVERLAPPED*, Job> jobs;

    // Writes the device's answer into the request as the port driver does.
    static BOOL Apply(SCSI_PASS_THROUGH_DIRECT& sptd, const Answer& a) {
        if (a.error != ERROR_SUCCESS) {
            SetLastError(a.error);
            return FALSE;
        }
        sptd.ScsiStatus = a.status;
        // Cut to the room the request offers: 18 sense bytes against a SenseInfoLength of 14 give
        // 14, and the length written back below says how many are really there.
        const size_t sense = std::min<size_t>(a.sense.size(), sptd.SenseInfoLength);
        // SenseInfoOffset counts from the start of the pass-through structure, so the sense area
        // has to lie in the same buffer behind it.
        std::memcpy(reinterpret_cast<uint8_t*>(&sptd) + sptd.SenseInfoOffset, a.sense.data(), sense);
        sptd.SenseInfoLength = static_cast<UCHAR>(sense);
        if (sptd.DataIn == SCSI_IOCTL_DATA_IN) {
            const size_t n = std::min<size_t>(a.dataIn.size(), sptd.DataTransferLength);
            std::memcpy(sptd.DataBuffer, a.dataIn.data(), n);
            // A device may send less than was asked for, and the length is lowered to what was
            // moved.
            sptd.DataTransferLength = static_cast<ULONG>(n);
        }
        // A check condition or busy status also ends here with TRUE: the call succeeded, and the
        // device's complaint is found in ScsiStatus.
        return TRUE;
    }
};

// Each function holds its own shared_ptr to the stack, so a waiting thread that finishes late
// still finds it alive, even after the fixture has moved on to a new one.
PassThroughCalls CallsOf(const std::shared_ptr<FakeStack>& stack) {
    PassThroughCalls calls;
    calls.createFile = [stack](const char* path, DWORD access, DWORD share, DWORD flags) {
        std::lock_guard<std::mutex> lock(stack->mutex);
        // Noted before any check, so ports that do not exist or refuse to open are counted too.
        stack->opened.push_back(path);
        // A wrong open is recorded but still goes on, so the test fails on its own check of this
        // list and not on some later effect.
        if (access != (GENERIC_READ | GENERIC_WRITE) || share != (FILE_SHARE_READ | FILE_SHARE_WRITE) ||
            (flags & FILE_FLAG_OVERLAPPED) == 0)
            stack->wrongOpens.push_back(flags);
        int number = -1;
        if (std::sscanf(path, "\\\\.\\Scsi%d:", &number) != 1 || !stack->ports.count(number)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        if (stack->ports[number].openError != ERROR_SUCCESS) {
            SetLastError(stack->ports[number].openError);
            return INVALID_HANDLE_VALUE;
        }
        HANDLE handle = reinterpret_cast<HANDLE>(stack->nextHandle += 4);
        stack->open[handle] = number;
        return handle;
    };
    calls.closeHandle = [stack](HANDLE handle) {
        std::lock_guard<std::mutex> lock(stack->mutex);
        // A second close of the same handle finds nothing to erase and gives FALSE.
        return stack->open.erase(handle) == 1 ? TRUE : FALSE;
    };
    calls.deviceIoControl = [stack](HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                    DWORD* returned, OVERLAPPED* overlapped) -> BOOL {
        std::unique_lock<std::mutex> lock(stack->mutex);
        auto port = stack->open.find(handle);
        // The ports are opened with FILE_FLAG_OVERLAPPED, so a call without an OVERLAPPED is
        // turned down as well as one on an unknown handle.
        if (port == stack->open.end() || overlapped == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Answered within the call whatever `completion` and `hold` say, so tests can set up a
        // stalled device before they load the manager.
        if (code == IOCTL_SCSI_GET_INQUIRY_DATA) {
            if (stack->ports[port->second].inquiryError != ERROR_SUCCESS) {
                SetLastError(stack->ports[port->second].inquiryError);
                return FALSE;
            }
            const auto reply = InquiryDataReply(stack->ports[port->second]);
            // Nothing is written and no needed size is reported, so the caller has to ask again
            // with a larger buffer. The port with 6000 bytes of padding and one unit needs 12 +
            // 6000 + 108 = 6120 bytes.
            if (outSize < reply.size()) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return FALSE;
            }
            std::memcpy(out, reply.data(), reply.size());
            *returned = static_cast<DWORD>(reply.size());
            return TRUE;
        }
        // The request must use one buffer for input and output, since the status and sense are
        // written back into the structure that was sent.
        if (code != IOCTL_SCSI_PASS_THROUGH_DIRECT || in != out || inSize != outSize ||
            inSize < sizeof(SCSI_PASS_THROUGH_DIRECT)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        auto& sptd = *static_cast<SCSI_PASS_THROUGH_DIRECT*>(in);
        EXPECT_EQ(sptd.Length, sizeof(SCSI_PASS_THROUGH_DIRECT));
        EXPECT_LE(sptd.SenseInfoOffset + sptd.SenseInfoLength, inSize) << "sense area outside the request";
        EXPECT_GE(sptd.SenseInfoLength, 14) << "less sense asked for than the block's sense area takes";
        // Copied before Apply runs, because Apply overwrites the transfer length with the count
        // that was moved. The tests can then compare what was asked for.
        Io io{port->second, sptd.PathId, sptd.TargetId, sptd.Lun,
              std::vector<uint8_t>(sptd.Cdb, sptd.Cdb + sptd.CdbLength), sptd.DataIn, sptd.DataTransferLength,
              {}, sptd.TimeOutValue,
              reinterpret_cast<uintptr_t>(sptd.DataBuffer) % 4096 == 0};
        if (sptd.DataIn == SCSI_IOCTL_DATA_OUT && sptd.DataBuffer != nullptr) {
            const auto* data = static_cast<const uint8_t*>(sptd.DataBuffer);
            io.dataOut.assign(data, data + sptd.DataTransferLength);
        }
        // Recorded on arrival and not on completion, so a test can count the requests a port is
        // holding while none has ended.
        stack->ios.push_back(io);
        if (stack->completion == Completion::AtOnce && !stack->hold) {
            const Answer answer = stack->answer(io);
            return FakeStack::Apply(sptd, answer);
        }
        stack->jobs[overlapped] = FakeStack::Job{&sptd, io};
        // FALSE with ERROR_IO_PENDING means the request was accepted, and its outcome comes later
        // from getOverlappedResult.
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    };
    calls.getOverlappedResult = [stack](HANDLE, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) -> BOOL {
        EXPECT_TRUE(wait);
        std::unique_lock<std::mutex> lock(stack->mutex);
        // wait_for gives the condition's last value, so `ended` is false only if ten seconds pass
        // without a release or cancel that counts. A stuck test then gets an aborted request
        // instead of hanging.
        const bool ended = stack->changed.wait_for(lock, std::chrono::seconds(10), [&] {
            const bool cancelled = std::count(stack->cancelled.begin(), stack->cancelled.end(), overlapped) != 0;
            // For Never, clearing `hold` is not enough: the wait ends when this very OVERLAPPED
            // has been cancelled.
            if (stack->completion == Completion::Never) return cancelled;
            // For Later the second half is false, so a cancel does not end the request and only
            // clearing `hold` does.
            return !stack->hold || (cancelled && stack->completion != Completion::Later);
        });
        auto job = stack->jobs.find(overlapped);
        if (job == stack->jobs.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // A copy, because the erase on the next line destroys the entry it was found in.
        const FakeStack::Job done = job->second;
        stack->jobs.erase(job);
        *transferred = sizeof(SCSI_PASS_THROUGH_DIRECT);
        if (!ended || stack->completion == Completion::Never) {
            SetLastError(ERROR_OPERATION_ABORTED);
            return FALSE;
        }
        // The device is asked when the request ends, not when it was sent, so an `answer` changed
        // in between takes effect.
        const Answer answer = stack->answer(done.io);
        return FakeStack::Apply(*done.sptd, answer);
    };
    calls.cancelIoEx = [stack](HANDLE, OVERLAPPED* overlapped) {
        std::lock_guard<std::mutex> lock(stack->mutex);
        // Kept even if the OVERLAPPED has no job. A cancel that arrives before the wait begins is
        // therefore not lost, since the wait checks this list first.
        stack->cancelled.push_back(overlapped);
        stack->changed.notify_all();
        return TRUE;
    };
    return calls;
}

class PassThroughTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeStack> stack = std::make_shared<FakeStack>();
    std::vector<std::string> notes;
    test::RecordingHost host;

    // Takes the stack as it is at this moment, so a test that replaces `stack` must do so before
    // the call. The note function uses the fixture, which must outlive the loader.
    std::unique_ptr<PassThroughAspiLoader> MakeLoader() {
        return std::make_unique<PassThroughAspiLoader>(
            CallsOf(stack), [this](const std::string& text) { notes.push_back(text); });
    }

    // The manager as the program chooses it on a machine without WNASPI32.DLL.
    std::unique_ptr<AspiLoader> MakeChosenLoader() {
        auto library = std::make_unique<test::FakeAspi>();
        // With the library reported missing, the Auto choice falls through to the pass-through
        // manager, so these tests also cover that switch.
        library->loadResult = AspiLoader::LoadResult::NoLibrary;
        return std::make_unique<ChoosingAspiLoader>([] { return ScsiManager::Auto; }, std::move(library),
                                                    MakeLoader());
    }

    // `hold` stays off afterwards; a test that wants to stall requests again has to set it anew.
    void Release() {
        std::lock_guard<std::mutex> lock(stack->mutex);
        stack->hold = false;
        stack->changed.notify_all();
    }

    // Returns a copy, because the manager's threads may add requests while the test looks at the
    // list.
    std::vector<Io> Ios() {
        std::lock_guard<std::mutex> lock(stack->mutex);
        return stack->ios;
    }

    // A request's waiting thread lets its port go a moment after the block
    // has been filled.
    bool AllPortsClosed() {
        // Gives up after 500 tries of 2 ms, about a second. The lock is let go before each sleep,
        // or the thread that closes the port could never get it.
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard<std::mutex> lock(stack->mutex);
                if (stack->open.empty()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // One note that contains the text is enough for true; without any notes the result is false.
    bool AllNotes(const char* part) const {
        for (const auto& n : notes)
            if (n.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(PassThroughTest, PortsAndBusesBecomeAdaptersInOrder) {
    // InquiryReply copies exactly 8 and 16 characters without checking lengths, so shorter names
    // must be padded with spaces as here.
    const auto scanner = test::InquiryReply(0x06, "Q.L.Z.  ", "JQ-Z4077 nfb    ");
    const auto disk = test::InquiryReply(0x00, "DISKMAKR", "FAST DISK       ");
    stack->ports[0].buses = {{{0, 1, true, disk}}, {{1, 4, false, scanner}, {1, 6, false, scanner}}};
    stack->ports[2].buses = {{{0, 2, false, scanner}}};
    stack->ports[2].padding = 6000;  // larger than the first buffer asked with
    // Neither a missing port nor missing rights, so it is a failure worth a note, and the scan
    // still goes on to port 5.
    stack->ports[3].openError = ERROR_GEN_FAILURE;
    stack->ports[5].buses = {{{0, 3, true, scanner}}};
    stack->answer = [&scanner](const Io& io) { return Answer{ERROR_SUCCESS, 0, {}, io.cdb[0] == 0x12 ? scanner : std::vector<uint8_t>{}}; };

    auto loader = MakeLoader();
    AspiEntryPoints entry;
    ASSERT_EQ(loader->Load(entry), AspiLoader::LoadResult::Loaded);
    // The high byte is the status SS_COMP (1), the low byte the number of adapters: four.
    EXPECT_EQ(entry.getSupportInfo(), 0x0104u);
    const auto adapters = loader->Adapters();
    ASSERT_EQ(adapters.size(), 4u);
    // Adapters are numbered through the buses of the usable ports. Port 0 gives 0 and 1, port 2
    // gives 2 and port 5 gives 3; the missing ports and the failing port 3 take no number.
    const std::pair<int, int> expected[] = {{0, 0}, {0, 1}, {2, 0}, {5, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(adapters[i].port, expected[i].first) << i;
        EXPECT_EQ(adapters[i].path, expected[i].second) << i;
    }
    ASSERT_EQ(adapters[1].units.size(), 2u);
    EXPECT_EQ(adapters[2].units.size(), 1u) << "the large reply was read whole";
    // Gaps do not end the scan: ports 1 and 4 are missing here and port 5 is still found. The
    // ports are tried from 0 upwards, so the index in this list is the port number.
    EXPECT_EQ(stack->opened.size(), static_cast<size_t>(kMaxScsiPorts));
    EXPECT_EQ(stack->opened[7], "\\\\.\\Scsi7:");
    EXPECT_TRUE(stack->wrongOpens.empty());
    EXPECT_TRUE(AllNotes("\\\\.\\Scsi3:")) << "a port failing for another reason is noted";
    EXPECT_TRUE(AllNotes("\\\\.\\Scsi5: bus 0 target 3: a scanner held")) << "a claimed scanner is noted";

    // The search asks only units the port may reach: the claimed disk and
    // scanner are never sent anything.
    ScsiLink link(*loader, host);
    // The loader was already loaded above, so the link is given its entry points and state by
    // hand.
    link.entry = entry;
    link.entryPointsReady = true;
    link.libraryLoaded = true;
    ASSERT_EQ(FindScanner(link, Owner::MainDialog), 1);
    EXPECT_EQ(link.target.adapter, 1);
    EXPECT_EQ(link.target.target, 4);
    const auto ios = Ios();
    // One INQUIRY is enough: target 4 is accepted and the search stops before target 6.
    ASSERT_EQ(ios.size(), 1u);
    EXPECT_EQ(ios[0].port, 0);
    EXPECT_EQ(ios[0].path, 1);
    EXPECT_EQ(ios[0].target, 4);
    EXPECT_EQ(ios[0].lun, 0);
    EXPECT_EQ(ios[0].cdb, (std::vector<uint8_t>{0x12, 0, 0, 0, 0x60, 0}));
    EXPECT_EQ(ios[0].dataIn, SCSI_IOCTL_DATA_IN);
    EXPECT_EQ(ios[0].length, 96u);
    // Adapter 3 is port 5, whose scanner is claimed. The manager refuses the address itself, and
    // the request count further down stays at one.
    link.target.adapter = 3;
    EXPECT_EQ(Inquiry(link, 3), 0x0100 + SS_NO_DEVICE) << "claimed scanner";
    link.target.adapter = 0;
    EXPECT_EQ(Inquiry(link, 1), 0x0100 + SS_NO_DEVICE) << "claimed disk";
    EXPECT_EQ(Ios().size(), 1u);

    // Found again from the inquiry data the ports keep: no request reaches any unit.
    std::vector<ScsiDeviceInfo> known;
    ASSERT_TRUE(KnownScsiDevices(link, Owner::MainDialog, known).Ok());
    EXPECT_EQ(Ios().size(), 1u);
    ASSERT_EQ(known.size(), 3u) << "the claimed units are not among them";
    const std::pair<int, int> at[] = {{1, 4}, {1, 6}, {2, 2}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(known[i].at.adapter, at[i].first) << i;
        EXPECT_EQ(known[i].at.target, at[i].second) << i;
        EXPECT_TRUE(known[i].identityKnown) << i;
        EXPECT_TRUE(known[i].acceptedScanner) << i;
        EXPECT_EQ(std::string(known[i].identity.vendor), "Q.L.Z.  ") << i;
    }

    ReleaseAspi(link);
    EXPECT_TRUE(AllPortsClosed()) << "every port handle is closed on unload";
}

// No WNASPI32.DLL and what the ports allow: what the search tells the user.
TEST_F(PassThroughTest, NoPortsOrNoRightsAreReported) {
    struct Case {
        const char* name;
        std::map<int, DWORD> ports;  // port number and the error opening it gives
        const char* message;
        const char* note;
        DWORD inquiryError = ERROR_SUCCESS;  // of every port that opens
    };
    const Case cases[] = {
        {"no port at all", {}, "Load Library error !!", "no SCSI port was found"},
        {"every port refused", {{0, ERROR_ACCESS_DENIED}, {1, ERROR_ACCESS_DENIED}},
         "No access to the SCSI ports !!\nPlease start the program as administrator.", "administrator"},
        {"one refused, one open", {{0, ERROR_ACCESS_DENIED}, {1, ERROR_SUCCESS}}, "No Target Device !!",
         "\\\\.\\Scsi0:"},
        {"port opens, its bus list refused", {{2, ERROR_SUCCESS}},
         "No access to the SCSI ports !!\nPlease start the program as administrator.", "\\\\.\\Scsi2: inquiry data",
         ERROR_ACCESS_DENIED},
        {"port opens, its bus list fails", {{2, ERROR_SUCCESS}}, "Load Library error !!", "no SCSI port could be used",
         ERROR_INVALID_FUNCTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new stack for each case, made before the loader because the loader's calls keep the
        // stack they were built with.
        stack = std::make_shared<FakeStack>();
        notes.clear();
        host.warnings.clear();
        for (const auto& [number, error] : c.ports) {
            stack->ports[number].openError = error;
            stack->ports[number].inquiryError = c.inquiryError;
            // One bus without units: a port that works but has nothing on it, which is why the
            // third case ends in "No Target Device !!".
            stack->ports[number].buses = {{}};
        }
        auto loader = MakeChosenLoader();
        ScsiLink link(*loader, host);
        EXPECT_EQ(FindScanner(link, Owner::AboutBox), 0);
        ASSERT_EQ(host.warnings.size(), 1u);
        EXPECT_EQ(host.warnings[0].text, c.message);
        EXPECT_TRUE(AllNotes(c.note));
        ReleaseAspi(link);
        EXPECT_TRUE(AllPortsClosed());
    }
}

// Every way a request can end, for a request that ends at once and for one
// that stays pending first: the block as an ASPI manager leaves it.
TEST_F(PassThroughTest, OutcomesReachTheBlockAsAnAspiManagerWritesThem) {
    std::vector<uint8_t> sense(18, 0);
    sense[0] = 0x70;
    // 0x65 is 0x40 (end of medium) + 0x20 (wrong length) + key 5, and the checks below expect
    // these three parts separately.
    sense[2] = 0x65;  // end of medium and wrong length set, key 5
    sense[12] = 0x24;
    sense[13] = 0x01;
    sense[14] = 0xAA;  // beyond the 14 bytes asked for
    struct Case {
        const char* name;
        Answer answer;
        uint8_t status, haStat, targStat;
        ScsiResult result;
    };
    // The last three cases share the result 0x0104 and a target status of 0. The host status tells
    // them apart: 0x09 for a time-out, 0x11 for a missing device, 0 for a refusal. Busy counts as
    // completed, with the target status alone showing it.
    const Case cases[] = {
        {"good", Answer{}, SS_COMP, 0, 0, 0x0000},
        {"check condition", Answer{ERROR_SUCCESS, 0x02, sense, {}}, SS_ERR, 0, 0x02, 0x0204},
        {"busy", Answer{ERROR_SUCCESS, 0x08, {}, {}}, SS_COMP, 0, 0x08, 0x0008},
        {"port time-out", Answer{ERROR_SEM_TIMEOUT, 0, {}, {}}, SS_ERR, 0x09, 0, 0x0104},
        {"device gone", Answer{ERROR_DEVICE_NOT_CONNECTED, 0, {}, {}}, SS_ERR, 0x11, 0, 0x0104},
        {"refused by the port", Answer{ERROR_INVALID_FUNCTION, 0, {}, {}}, SS_ERR, 0, 0, 0x0104},
    };
    stack->ports[1].buses = {{{0, 2, false, {}}}};
    for (Completion completion : {Completion::AtOnce, Completion::Later}) {
        auto loader = MakeLoader();
        ScsiLink link(*loader, host);
        ASSERT_TRUE(test::LoadManager(link));
        stack->completion = completion;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (completion == Completion::AtOnce ? " at once" : " later"));
            stack->answer = [&c](const Io&) { return c.answer; };
            const Outcome reply = SendRequest(link, TestUnitReadyCommand(link, 2));
            EXPECT_EQ(ResultOf(reply), c.result);
            // Read straight from the link's block, because the decoded reply does not show the
            // three status bytes separately.
            const SRB_ExecSCSICmd& srb = link.Block6();
            EXPECT_EQ(srb.SRB_Status, c.status);
            EXPECT_EQ(srb.SRB_HaStat, c.haStat);
            EXPECT_EQ(srb.SRB_TargStat, c.targStat);
            if (c.targStat == 0x02) {
                EXPECT_EQ(std::vector<uint8_t>(srb.SenseArea, srb.SenseArea + 14),
                          std::vector<uint8_t>(sense.begin(), sense.begin() + 14));
                // Byte 14 of the device's sense is 0xAA, so a copy that ran past the 14 bytes
                // would show here.
                EXPECT_EQ(srb.SenseArea[14], 0) << "more sense copied than SRB_SenseLen";
                EXPECT_EQ(reply.sense.key, 5);
                EXPECT_EQ(reply.sense.eom, 0x40);
                EXPECT_EQ(reply.sense.ili, 0x20);
                EXPECT_EQ(reply.sense.asc, 0x24);
                EXPECT_EQ(reply.sense.ascq, 0x01);
            }
        }
        const Io last = Ios().back();
        EXPECT_EQ(last.dataIn, SCSI_IOCTL_DATA_UNSPECIFIED);
        // Adding 999 before dividing rounds up: a sum of 2100 ms becomes 3 seconds, not 2, so the
        // port's limit never falls below the sum.
        EXPECT_EQ(last.timeout, static_cast<ULONG>((link.requestTimeoutMs + kTransportLimitMarginMs + 999) / 1000))
            << "the request's own limit, a little more, in whole seconds";
        // Addresses without a unit never reach the port.
        const size_t sent = Ios().size();
        // One bus was set up, so adapter 1 does not exist at all, while target 3 is a free address
        // on an adapter that does. The two get different status codes.
        link.target.adapter = 1;
        EXPECT_EQ(TestUnitReady(link, 2), 0x0100 + SS_INVALID_HA);
        link.target.adapter = 0;
        EXPECT_EQ(TestUnitReady(link, 3), 0x0100 + SS_NO_DEVICE);
        EXPECT_EQ(Ios().size(), sent);
        loader->Unload();
        EXPECT_TRUE(AllPortsClosed());
    }
}

// While the device works the block stays pending and the caller keeps
// pumping; the reply arrives through the manager's own aligned buffer.
TEST_F(PassThroughTest, RequestIsPendingWhileTheDeviceWorks) {
    stack->ports[0].buses = {{{0, 5, false, {}}}};
    stack->completion = Completion::Later;
    // Set before the request is sent, so it cannot finish before the checks on the pending state.
    stack->hold = true;
    stack->answer = [](const Io&) { return Answer{ERROR_SUCCESS, 0, {}, test::InquiryReply(6, "MELOX   ", "JQ-Z802 f       ")}; };
    auto loader = MakeLoader();
    AspiEntryPoints entry;
    ASSERT_EQ(loader->Load(entry), AspiLoader::LoadResult::Loaded);

    // Filled with a value the reply does not have at offset 8, so an early write to the buffer can
    // be seen.
    std::vector<uint8_t> reply(96, 0xEE);
    // Cleared to zero, which selects adapter 0 and LUN 0 without setting them below.
    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Target = 5;
    srb.SRB_Flags = SRB_DIR_IN;
    srb.SRB_BufLen = 96;
    srb.SRB_BufPointer = reply.data();
    srb.SRB_SenseLen = 14;
    srb.SRB_CDBLen = 6;
    srb.CDBByte[0] = 0x12;
    srb.CDBByte[4] = 96;
    EXPECT_EQ(entry.sendCommand(&srb), SS_PENDING);
    // Leaves time for a premature completion or copy to happen, so the two checks after it mean
    // something.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(LoadSrbStatus(srb.SRB_Status), SS_PENDING);
    EXPECT_EQ(reply[8], 0xEE) << "the caller's buffer was written before the request ended";
    Release();
    // The status is written by another thread, hence LoadSrbStatus and not a plain read. The reply
    // may be looked at only once the status has left SS_PENDING.
    for (int i = 0; i < 500 && LoadSrbStatus(srb.SRB_Status) == SS_PENDING; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(LoadSrbStatus(srb.SRB_Status), SS_COMP);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.data()) + 8, 8), "MELOX   ");
    ASSERT_EQ(Ios().size(), 1u);
    EXPECT_TRUE(Ios()[0].alignedOwnBuffer);
    loader->Unload();
}

// A device that never answers: the wait's limit aborts the request, which
// cancels the outstanding I/O; the block is let go at once.
TEST_F(PassThroughTest, AbortCancelsTheOutstandingIo) {
    stack->ports[0].buses = {{{0, 1, false, {}}}};
    stack->completion = Completion::Never;
    auto loader = MakeLoader();
    ScsiLink link(*loader, host);
    ASSERT_TRUE(test::LoadManager(link));
    // Far below the fake's own ten-second limit, so it is the abort that ends the request and not
    // the fake giving up.
    link.requestTimeoutMs = 100;
    link.abortGraceMs = 1000;

    const Outcome reply = SendRequest(link, InquiryCommand(link, 1));
    EXPECT_EQ(ResultOf(reply), kScsiTimedOut);
    EXPECT_EQ(reply.cause, Cause::TimedOut);
    EXPECT_EQ(link.Block6().SRB_Status, SS_ABORTED);
    {
        // Held only for this block: the next request enters the fake's calls, which take the same
        // mutex.
        std::lock_guard<std::mutex> lock(stack->mutex);
        EXPECT_EQ(stack->cancelled.size(), 1u);
    }
    // The next request goes through as usual.
    stack->completion = Completion::AtOnce;
    // Goes to the same unit, which shows that the aborted request does not keep it blocked.
    EXPECT_EQ(TestUnitReady(link, 1), 0);
    loader->Unload();
    EXPECT_TRUE(AllPortsClosed()) << "the port closes once its cancelled request has ended";
}

// A whole kind-5 download through the built-in manager: every request's CDB,
// address, direction and data as the port receives them.
TEST_F(PassThroughTest, FullDownloadOfAKind5Image) {
    stack->ports[0].buses = {{{0, 0, false, {}}}};
    // The empty bus 0 still takes an adapter number: port 0 is adapter 0, port 1 bus 0 is adapter
    // 1, and the scanner's bus is adapter 2.
    stack->ports[1].buses = {{}, {{1, 3, false, {}}}};
    stack->completion = Completion::Later;
    stack->answer = [](const Io& io) {
        Answer a;
        if (!io.cdb.empty() && io.cdb[0] == 0x12)
            a.dataIn = io.port == 1 ? test::InquiryReply(0x06, "Q.L.Z.  ", "JQ-Z4077 nfb    ")
                                    : test::InquiryReply(0x03, "OTHER   ", "PROCESSOR       ");
        return a;
    };
    AppState app;
    test::LoadKind5Image(app);

    auto loader = MakeChosenLoader();
    ScsiLink link(*loader, host);
    ASSERT_EQ(DownloadScsi(link, app), 1) << (host.warnings.empty() ? "" : host.warnings[0].text);
    EXPECT_EQ(link.target.adapter, 2);  // port 1, bus 1
    EXPECT_EQ(link.target.target, 3);

    struct Expected {
        int port, path, target;
        std::vector<uint8_t> cdb;
        UCHAR dataIn;
        ULONG length;
        // Used only for requests that send data; 0 in the others has no meaning.
        uint32_t imageOffset;
    };
    // The search asks the processor on port 0 first, rejects it and goes on to the scanner. From
    // there on each request must go to port 1, path 1, target 3.
    std::vector<Expected> expected = {
        {0, 0, 0, {0x12, 0, 0, 0, 0x60, 0}, SCSI_IOCTL_DATA_IN, 96, 0},
        {1, 1, 3, {0x12, 0, 0, 0, 0x60, 0}, SCSI_IOCTL_DATA_IN, 96, 0},
        {1, 1, 3, {0, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_UNSPECIFIED, 0, 0},
        {1, 1, 3, {0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_UNSPECIFIED, 0, 0},
    };
    // 0x70000 / 0x2000 gives 56 blocks, so with the four requests before and the one after there
    // are 61. Bytes 3 to 5 of the CDB hold the offset and bytes 6 to 8 the length 0x2000. For
    // offset 0x12000 bytes 3 and 4 are 0x01 and 0x20, the cast dropping the higher bits of 0x120.
    for (uint32_t offset = 0; offset < 0x70000; offset += 0x2000)
        expected.push_back({1, 1, 3,
                            {0x3B, 0x05, 0x00, static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8),
                             0x00, 0x00, 0x20, 0x00, 0x00},
                            SCSI_IOCTL_DATA_OUT, 0x2000, offset});
    // The sequence closes with the same command with offset and length zero and no data.
    expected.push_back({1, 1, 3, {0x3B, 0x05, 0x00, 0, 0, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_UNSPECIFIED, 0, 0});

    const auto ios = Ios();
    // Stops the test on a mismatch, because the loop indexes both lists with the same counter.
    ASSERT_EQ(ios.size(), expected.size());
    for (size_t i = 0; i < ios.size(); ++i) {
        SCOPED_TRACE(i);
        const Io& io = ios[i];
        const Expected& e = expected[i];
        EXPECT_EQ(io.port, e.port);
        EXPECT_EQ(io.path, e.path);
        EXPECT_EQ(io.target, e.target);
        EXPECT_EQ(io.lun, 0);
        EXPECT_EQ(io.cdb, e.cdb);
        EXPECT_EQ(io.dataIn, e.dataIn);
        EXPECT_EQ(io.length, e.length);
        EXPECT_TRUE(io.alignedOwnBuffer);
        if (e.dataIn == SCSI_IOCTL_DATA_OUT) {
            const auto begin = app.image.bytes.begin() + e.imageOffset;
            // Given both ends, std::equal also compares the lengths, so a block with too little
            // data fails as well.
            EXPECT_TRUE(std::equal(io.dataOut.begin(), io.dataOut.end(), begin, begin + e.length))
                << "block at " << e.imageOffset;
        }
    }
    ReleaseAspi(link);
    EXPECT_TRUE(AllPortsClosed());
}


// Two workers on one unit: the port gets the second request only once the
// first has ended; two units each have theirs with the port at once.
TEST_F(PassThroughTest, OneUnitGetsOneRequestAtATimeTwoUnitsSideBySide) {
    stack->ports[0].buses = {{{0, 1, false, {}}, {0, 2, false, {}}}};
    stack->completion = Completion::Later;
    struct Case {
        const char* name;
        uint8_t second;      // the target of the second request
        // Two units are both served at once, giving 2; with one unit the second request waits
        // inside the manager, giving 1.
        size_t atThePort;    // requests the port holds before it lets any go
    };
    for (const Case& c : {Case{"two units", 2, 2}, Case{"one unit", 1, 1}}) {
        SCOPED_TRACE(c.name);
        {
            // Both cases share one stack, so the count has to start at zero again, and `hold` has
            // to be set anew because the first case's Release cleared it.
            std::lock_guard<std::mutex> lock(stack->mutex);
            stack->ios.clear();
            stack->hold = true;
        }
        auto loader = MakeLoader();
        AspiEntryPoints entry;
        ASSERT_EQ(loader->Load(entry), AspiLoader::LoadResult::Loaded);
        SRB_ExecSCSICmd first{}, second{};
        // The remaining fields stay zero: adapter 0, no data and a CDB of six zero bytes, which is
        // TEST UNIT READY. The second call must return SS_PENDING even when its request has to
        // queue behind the first.
        for (auto [srb, target] : {std::pair{&first, uint8_t{1}}, std::pair{&second, c.second}}) {
            srb->SRB_Cmd = SC_EXEC_SCSI_CMD;
            srb->SRB_Target = target;
            srb->SRB_SenseLen = 14;
            srb->SRB_CDBLen = 6;
            EXPECT_EQ(entry.sendCommand(srb), SS_PENDING);
        }
        // Gives a second request that is wrongly let through time to reach the port before the
        // count is taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(Ios().size(), c.atThePort);
        Release();
        for (const SRB_ExecSCSICmd* srb : {&first, &second}) {
            for (int i = 0; i < 1000 && LoadSrbStatus(srb->SRB_Status) == SS_PENDING; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_EQ(LoadSrbStatus(srb->SRB_Status), SS_COMP);
        }
        // The queued request was delayed, not dropped: once the first has ended it reaches the
        // port too.
        EXPECT_EQ(Ios().size(), 2u);
        loader->Unload();
    }
}

}  // namespace
}  // namespace fw
