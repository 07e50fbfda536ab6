// The About box's scanner queries over SCSI and serial, against the simulated scanner.
#include "about/scanner_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "about/about_fields.h"
#include "res/resource.h"
#include "scsi/scanner_discovery.h"
#include "sim/aspi_inprocess.h"
#include "sim/serial_inprocess.h"
#include "support/recording_host.h"

namespace fw {
namespace {

using Log = std::vector<std::string>;
using test::RecordingHost;

// Makes one of the three version reads fail. The reads differ in their allocation length (12, 20
// or 24), so that number picks which one the rule hits; the others still succeed.
SimRule ReadRule(uint8_t allocation, uint8_t aspiStatus = SS_ERR) {
    SimRule rule;
    rule.event = SimEvent::ReadVersions;
    rule.allocation = allocation;
    rule.action.aspiStatus = aspiStatus;
    return rule;
}

// A test first sets the configuration and the switches below, then calls Run, which builds
// everything from them. A change made after Run has no effect on the objects already built.
class ScsiInfoTest : public ::testing::Test {
protected:
    // Builds a new record, scanner, loader and link on each call, in this order because each is
    // given the one before. The requests of an earlier call are therefore gone, but the host stays
    // and its log grows until a test clears it. The objects outlive the call, so a test can look
    // at the link's identity or the loader's counts afterwards.
    AboutTexts Run() {
        record = std::make_unique<SimRecord>();
        scanner = std::make_unique<ScsiScanner>(config, *record);
        loader = std::make_unique<InProcessAspiLoader>(*scanner, loadResult);
        link = std::make_unique<ScsiLink>(*loader, host);
        link->requestTimeoutMs = 2000;
        link->claimScanner = claimScanner;
        // A search beforehand leaves the library loaded, as when the user has already worked with
        // the scanner.
        if (loadedBefore) {
            EXPECT_EQ(FindScanner(*link, Owner::MainDialog), 1);
        }
        AboutTexts texts;
        ShowScsiScannerInfo(*link, texts);
        return texts;
    }

    // The operation codes the scanner received after the search, in order.
    std::vector<std::string> RequestsAfterSearch() const {
        std::vector<std::string> out;
        for (const ScsiRecordEntry& e : Entries()) {
            // 0x12 is INQUIRY, which the search sends; how many of them there are does not matter
            // to these tests.
            if (e.cdb[0] == 0x12) continue;
            // One entry can stand for several equal requests, so it is written out as often as it
            // was repeated. For the vendor command E0, byte 8 of the command block is the
            // allocation length, which tells the reads apart. Any other code is listed as TUR.
            for (uint32_t i = 0; i < e.repeats; ++i)
                out.push_back(e.cdb[0] == 0xE0 ? "E0/" + std::to_string(e.cdb[8]) : "TUR");
        }
        return out;
    }
    std::vector<ScsiRecordEntry> Entries() const { return record->Scsi(); }

    SimConfig config;
    std::unique_ptr<SimRecord> record;
    RecordingHost host;
    AspiLoader::LoadResult loadResult = AspiLoader::LoadResult::Loaded;
    bool loadedBefore = false;
    std::function<bool(ScsiTarget)> claimScanner;  // the dialog's lock; none: not asked
    // Members are destroyed in reverse order, so the link goes before the loader, the scanner, the
    // host and the record that it or its parts were given. Keep this order when adding one.
    std::unique_ptr<ScsiScanner> scanner;
    std::unique_ptr<InProcessAspiLoader> loader;
    std::unique_ptr<ScsiLink> link;
};

TEST_F(ScsiInfoTest, ChoosesTheLayoutByTheLastVersionReadThatSucceeded) {
    struct Case {
        const char* name;
        std::vector<SimRule> rules;
        std::vector<std::string> texts;  // 1015, 104, 1016, 105, 1017, 106
    };
    // The rules name the reads that fail, so an empty list lets all three succeed. With only the
    // read of 20 failing the texts equal those of the first case, because the read of 24 alone
    // decides on layout 3. With all three failing, layout 0 remains and its one line shows 1.00,
    // which is no field of a version reply.
    const Case cases[] = {
        {"all three",
         {},
         {"Mecha-Control Unit Version :", "P200", "Pre-Imprinter Unit Version :", "F600",
          "Post-Imprinter Unit Version :", "I500"}},
        {"only 12",
         {ReadRule(20), ReadRule(24)},
         {"Boot Version :", "B100", "Program Version :", "P200", "Image Table Version :", "T300"}},
        {"12 and 20",
         {ReadRule(24, SS_NO_DEVICE)},
         {"SCSI Unit Version :", "P200", "Mecha-Control Unit Version :", "M400",
          "Imprinter Unit Version :", "I500"}},
        {"12 and 24, 20 failing",
         {ReadRule(20)},
         {"Mecha-Control Unit Version :", "P200", "Pre-Imprinter Unit Version :", "F600",
          "Post-Imprinter Unit Version :", "I500"}},
        {"none",
         {ReadRule(12), ReadRule(20), ReadRule(24)},
         {"Program Version :", "1.00", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        config.rules = c.rules;
        // The host is shared by all cases, so a message from one would otherwise be counted
        // against the next.
        host.log.clear();
        const AboutTexts t = Run();
        EXPECT_EQ((std::vector<std::string>{t.label1, t.version1, t.label2, t.version2, t.label3,
                                            t.version3}),
                  c.texts)
            << c.name;
        EXPECT_EQ(t.label4, "") << c.name;
        EXPECT_EQ(t.version4, "") << c.name;
        // Every read is sent, whatever the others gave, and none shows a message.
        EXPECT_EQ(RequestsAfterSearch(),
                  (std::vector<std::string>{"TUR", "E0/12", "E0/20", "E0/24"}))
            << c.name;
        EXPECT_EQ(host.log, Log{}) << c.name;
    }
}

TEST_F(ScsiInfoTest, ShowsWhereAndWhatTheScannerIs) {
    // Adapters count from zero, so a device on adapter 1 needs two of them.
    config.adapterCount = 2;
    SimDevice device;
    device.adapter = 1;
    device.target = 5;
    device.vendor = "TORVANEX";
    // Sixteen characters with the padding; the trailing spaces must reach the box untrimmed.
    device.product = "JQ-Z8023 abc    ";
    config.devices = {device};
    const AboutTexts t = Run();
    EXPECT_EQ(t.hostId, "#1");
    EXPECT_EQ(t.targetId, "#5");
    EXPECT_EQ(t.vendor, "TORVANEX");
    EXPECT_EQ(t.product, "JQ-Z8023 abc    ");
    for (const ScsiRecordEntry& e : Entries()) {
        // The search may ask other targets, so only the requests after it must all go to target 5.
        if (e.cdb[0] != 0x12) {
            EXPECT_EQ(e.target, 5);
        }
    }
    // The SCSI labels keep their template texts.
    for (const ControlText& c : AboutControlTexts(t)) {
        // These two controls must not appear in the list at all: an entry, even an empty one,
        // would be a text to set over the template's own.
        EXPECT_NE(c.id, IDC_ABOUT_HOST_LABEL);
        EXPECT_NE(c.id, IDC_ABOUT_TARGET_LABEL);
    }
}

TEST_F(ScsiInfoTest, TestsReadyUpToElevenTimesUntilTheFirstGoodAnswer) {
    SimRule busy;
    busy.event = SimEvent::TestUnitReady;
    busy.action.targetStatus = 0x08;
    // The first three tests are answered with busy status 0x08 and the fourth is good, so four
    // tests come before the reads.
    busy.times = {{1, 3}};
    config.rules = {busy};
    Run();
    EXPECT_EQ(RequestsAfterSearch(),
              (std::vector<std::string>{"TUR", "TUR", "TUR", "TUR", "E0/12", "E0/20", "E0/24"}));

    // With no range the rule applies to every test. The action is reset as well, so that the busy
    // status does not stay beside the check condition (sense key 02, not ready).
    busy.times = {};
    busy.action = {};
    busy.action.check = true;
    busy.action.key = 0x02;
    busy.action.asc = 0x04;
    config.rules = {busy};
    Run();
    // A scanner that never gets ready is tested eleven times, and then the three version reads are
    // sent all the same, without a message.
    std::vector<std::string> expected(11, "TUR");
    expected.insert(expected.end(), {"E0/12", "E0/20", "E0/24"});
    EXPECT_EQ(RequestsAfterSearch(), expected);
    EXPECT_EQ(host.log, Log{});
}

TEST_F(ScsiInfoTest, StartsFromAFreshlyLoadedLibrary) {
    loadedBefore = true;
    Run();
    // The search in Run loaded the library once; the query loads it again instead of using it as
    // it is.
    EXPECT_EQ(loader->LoadCount(), 2);
    EXPECT_TRUE(loader->IsLoaded());
}

TEST_F(ScsiInfoTest, NoScannerShowsNoDevice) {
    config.devices = {};
    const AboutTexts t = Run();
    // No suffix after the caption means that the main dialog owns this box, unlike the two
    // warnings on the About box in the tests that follow.
    EXPECT_EQ(host.log, (Log{"warn No Target Device !! | Scanner Error"}));
    for (const std::string& s : {t.vendor, t.product, t.version1, t.hostId, t.targetId})
        EXPECT_EQ(s, "No device !");
    // The first label stays that of layout 0 even without a scanner, and "No device !" takes the
    // place of its version.
    EXPECT_EQ(t.label1, "Program Version :");
    for (const std::string& s : {t.label2, t.label3, t.label4, t.version2, t.version3, t.version4})
        EXPECT_EQ(s, "");
    EXPECT_EQ(RequestsAfterSearch(), std::vector<std::string>{});
    // The identity keeps as much of the text as each field holds.
    EXPECT_STREQ(link->identity.vendor, "No devic");
    // The eleven characters fit here whole, while the vendor keeps eight of them and the revision
    // four.
    EXPECT_STREQ(link->identity.product, "No device !");
    EXPECT_STREQ(link->identity.revision, "No d");
}

TEST_F(ScsiInfoTest, AScannerHeldByAnotherProgramIsBusyAndNotAsked) {
    // The refusal must come before anything but the search is sent: a test or a version read could
    // disturb the program that holds the scanner.
    claimScanner = [](ScsiTarget) { return false; };
    const AboutTexts t = Run();
    EXPECT_EQ(host.log, (Log{"warn Scanner is busy. | Source Message | about"}));
    for (const std::string& s : {t.vendor, t.product, t.version1})
        EXPECT_EQ(s, "No device !");
    EXPECT_EQ(RequestsAfterSearch(), std::vector<std::string>{});
}

TEST_F(ScsiInfoTest, ALibraryThatCannotBeLoadedIsReportedOnTheAboutBox) {
    loadResult = AspiLoader::LoadResult::NoLibrary;
    const AboutTexts t = Run();
    // Exactly one warning, and the test ends here otherwise, since the next lines read the first
    // entry.
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_NE(host.log[0].find("Load Library error !!"), std::string::npos) << host.log[0];
    EXPECT_NE(host.log[0].find("| about"), std::string::npos) << host.log[0];
    EXPECT_EQ(t.vendor, "No device !");
    EXPECT_EQ(t.hostId, "No device !");
}

TEST_F(ScsiInfoTest, AHangingScannerIsNotAskedAgain) {
    SimRule hang;
    hang.event = SimEvent::TestUnitReady;
    hang.action.hang = true;
    config.rules = {hang};
    // Set up by hand instead of with Run, which would set a limit of two seconds; here the request
    // times out after 100 ms.
    record = std::make_unique<SimRecord>();
    scanner = std::make_unique<ScsiScanner>(config, *record);
    loader = std::make_unique<InProcessAspiLoader>(*scanner);
    link = std::make_unique<ScsiLink>(*loader, host);
    link->requestTimeoutMs = 100;
    link->abortGraceMs = 500;
    AboutTexts t;
    ShowScsiScannerInfo(*link, t);
    // One test instead of eleven: after a request that ran out of time neither further tests nor
    // the version reads follow. The box still shows version 1.00, as when all reads fail.
    EXPECT_EQ(RequestsAfterSearch(), std::vector<std::string>{"TUR"});
    EXPECT_EQ(t.label1, "Program Version :");
    EXPECT_EQ(t.version1, "1.00");
}

// A port that refuses the first `failingFrameWrites` writes of a frame.
class FlakyPort : public SerialPortDevice {
public:
    FlakyPort(SerialPortDevice& inner, int failing) : inner_(inner), failing_(failing) {}
    bool Open(const char* name) override { return inner_.Open(name); }
    int Read(uint8_t* buffer, size_t count) override { return inner_.Read(buffer, count); }
    int Write(const uint8_t* data, size_t count) override {
        // Single control bytes pass through uncounted, so only writes of whole frames can fail.
        // With two failures set, the first and second frame write return -1 without reaching the
        // inner port and the third goes through.
        if (count > 1) {
            ++frameWrites;
            if (failing_-- > 0) return -1;
        }
        return inner_.Write(data, count);
    }
    void PurgeReceive() override { inner_.PurgeReceive(); }
    void Close() override { inner_.Close(); }
    int frameWrites = 0;

private:
    SerialPortDevice& inner_;
    int failing_;
};

class SerialInfoTest : public ::testing::Test {
protected:
    // The scanner and ports are new on each call, but the link is a member that stays, so it is
    // pointed at the new port every time. Other settings on it, such as the port claim, carry over
    // to the next call. The short waits let the cases without an answer end quickly.
    AboutTexts Run(int failingFrameWrites = 0) {
        record = std::make_unique<SimRecord>();
        scanner = std::make_unique<SerialScanner>(config, *record);
        port = std::make_unique<InProcessSerialPort>(*scanner, options);
        flaky = std::make_unique<FlakyPort>(*port, failingFrameWrites);
        link.port = flaky.get();
        link.host = &host;
        link.ackWaitMs = 300;
        link.replyRestWaitMs = 300;
        AboutTexts texts;
        ShowSerialScannerInfo(link, "COM2", texts);
        // Checked after every run, failed ones too: the query must not leave the port open.
        EXPECT_FALSE(port->IsOpen());
        EXPECT_FALSE(link.open);
        return texts;
    }

    size_t Count(SerialRecordEntry::Kind kind) const {
        size_t n = 0;
        // Equal entries are kept as one with a repeat count, so the counts are added up, not the
        // entries.
        for (const SerialRecordEntry& e : record->Serial()) n += e.kind == kind ? e.repeats : 0;
        return n;
    }

    static void ExpectNoDevice(const AboutTexts& t) {
        for (const std::string& s : {t.vendor, t.product, t.version1, t.version2})
            EXPECT_EQ(s, "No device !");
        EXPECT_EQ(t.version3, "");
        EXPECT_EQ(t.version4, "");
    }

    SimConfig config;
    std::unique_ptr<SimRecord> record;
    InProcessSerialOptions options{false, 20};
    RecordingHost host;
    SerialLink link;
    std::unique_ptr<SerialScanner> scanner;
    std::unique_ptr<InProcessSerialPort> port;
    std::unique_ptr<FlakyPort> flaky;
};

TEST_F(SerialInfoTest, ShowsTheVersionReply) {
    const AboutTexts t = Run();
    EXPECT_EQ(host.log, Log{});
    EXPECT_EQ(t.vendor, "Q.L.Z.");
    EXPECT_EQ(t.product, "JQ-ZP962");
    EXPECT_EQ(t.version1, "M105");
    EXPECT_EQ(t.version2, "I200");
    EXPECT_EQ(t.version3, "");
    EXPECT_EQ(t.version4, "");
    EXPECT_EQ(t.label1, "Mecha-Control Unit Version :");
    EXPECT_EQ(t.label2, "Imprinter Unit Version :");
    EXPECT_EQ(t.label3, "");
    EXPECT_EQ(t.label4, "");
    EXPECT_EQ(t.hostLabel, "Serial port ID :");
    EXPECT_EQ(t.hostId, "COM2");
    EXPECT_EQ(t.targetLabel, "");
    EXPECT_EQ(t.targetId, "");
    EXPECT_EQ(port->OpenedName(), "COM2");

    const std::vector<SerialRecordEntry> serial = record->Serial();
    std::vector<uint8_t> request;
    // Keeps the last frame; the count of one below makes sure that it is also the only one.
    for (const SerialRecordEntry& e : serial)
        if (e.kind == SerialRecordEntry::Kind::Frame) request = e.bytes;
    // The fifth byte gives the payload length, eight zero bytes here. The last byte equals the
    // exclusive or of all bytes between it and the leading 02: 01 ^ 08 ^ 03 = 0A.
    EXPECT_EQ(request, (std::vector<uint8_t>{0x02, 0x01, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0,
                                             0x03, 0x0A}));
    EXPECT_EQ(Count(SerialRecordEntry::Kind::Frame), 1u);
    // One enquiry before the request frame and one after it to fetch the reply; when the frame is
    // not acknowledged, the second is not sent.
    EXPECT_EQ(Count(SerialRecordEntry::Kind::Enq), 2u);
}

TEST_F(SerialInfoTest, ReadsTheReplyFields) {
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        std::vector<std::string> texts;  // 102..105
    };
    // The simulated scanner puts five bytes before this payload, so payload bytes 8 to 11 are the
    // first version and byte 12 is reply byte 17. A zero there gives "None"; a zero at payload
    // byte 10 cuts the first version to "M1".
    const Case cases[] = {
        {"02 01",
         {0, 0, 0, 0, 0x02, 0x01, 0, 0, 'M', '1', '0', '5', 'I', '2', '0', '0'},
         {"Undefined !", "Undefined !", "M105", "I200"}},
        {"byte 17 zero",
         {0, 0, 0, 0, 0x02, 0x00, 0, 0, 'M', '1', 0, '5', 0, '2', '0', '0'},
         {"Q.L.Z.", "JQ-ZP962", "M1", "None"}},
        // Reply of 5 + 12 + 2 bytes: bytes 17-20 never arrive.
        {"short",
         {0, 0, 0, 0, 0x02, 0x00, 0, 0, 'M', '1', '0', '5'},
         {"Q.L.Z.", "JQ-ZP962", "M105", "Undefined !"}},
    };
    for (const Case& c : cases) {
        config.serialVersionPayload = c.payload;
        const AboutTexts t = Run();
        EXPECT_EQ((std::vector<std::string>{t.vendor, t.product, t.version1, t.version2}), c.texts)
            << c.name;
        EXPECT_EQ(host.log, Log{}) << c.name;
    }
}

TEST_F(SerialInfoTest, EachFailureIsToldAndShowsNoDevice) {
    SimRule silent;
    silent.event = SimEvent::Enq;
    silent.action.silent = true;
    SimRule nak;
    nak.event = SimEvent::Frame;
    // 0x15 is the ASCII control code NAK.
    nak.action.ackByte = 0x15;
    SimRule badStatus;
    badStatus.event = SimEvent::Enq;
    // Only the second enquiry is answered with status 01. The first must succeed, or the request
    // frame would never be sent.
    badStatus.times = {{2, 2}};
    badStatus.action.replyStatus = 0x01;
    struct Case {
        const char* name;
        bool openFails;
        std::vector<SimRule> rules;
        const char* message;
        size_t enqs;
        bool claimed = true;  // false: another program holds the port
    };
    // The enquiry count shows how far each query got: none when the port is held, eleven when
    // nobody answers, one when the frame is refused and two when the reply's status is bad.
    const Case cases[] = {
        {"port held", true, {}, "Serial Open Error !", 0},
        {"port held by another program", false, {}, "Scanner is busy.", 0, false},
        {"no scanner", false, {silent}, "No scanner !", 11},
        {"not acknowledged", false, {nak}, "Can't get Version !", 1},
        {"status not 00", false, {badStatus}, "Can't get Version !", 2},
    };
    for (const Case& c : cases) {
        options.openFails = c.openFails;
        config.rules = c.rules;
        // Set again in each turn, since the link keeps it from one run to the next.
        link.claimPort = [&c](const char*) { return c.claimed; };
        host.log.clear();
        const AboutTexts t = Run();
        // The cursor is restored before the message box comes up, so the user does not meet the
        // box with a busy cursor.
        EXPECT_EQ(host.log, (Log{"restore", std::string("warn ") + c.message +
                                                " | Serial Communication Error"}))
            << c.name;
        ExpectNoDevice(t);
        EXPECT_EQ(t.hostLabel, "Serial port ID :") << c.name;
        EXPECT_EQ(t.hostId, "COM2") << c.name;
        EXPECT_EQ(t.label1, "Mecha-Control Unit Version :") << c.name;
        EXPECT_EQ(Count(SerialRecordEntry::Kind::Enq), c.enqs) << c.name;
    }
}

TEST_F(SerialInfoTest, AFailedRequestWriteIsRepeatedAtMostThreeTimes) {
    const std::string writeError =
        "warn Sending Startcode error ! | Serial Communication Error";
    // Two writes fail and the third gets through: each failure is told, yet the versions are still
    // read.
    AboutTexts t = Run(2);
    EXPECT_EQ(host.log, (Log{writeError, writeError}));
    EXPECT_EQ(flaky->frameWrites, 3);
    EXPECT_EQ(t.vendor, "Q.L.Z.");
    EXPECT_EQ(t.version1, "M105");

    host.log.clear();
    t = Run(100);
    // The first write and three repeats make four failures, but only three start code warnings
    // appear: the final message follows the fourth. The write count starts from zero here, as Run
    // made a new port.
    EXPECT_EQ(host.log, (Log{writeError, writeError, writeError, "restore",
                             "warn Can't get Version ! | Serial Communication Error"}));
    EXPECT_EQ(flaky->frameWrites, 4);
    ExpectNoDevice(t);
}

TEST(GatherAboutTexts, AsksOverTheChosenLink) {
    SimConfig config;
    // Versions that the SCSI side never gives, so the texts show which link was asked.
    config.serialVersionPayload = {0,   0,   0,   0,   0x02, 0x00, 0,   0,
                                   'S', 'E', 'R', '1', 'S',  'E',  'R', '2'};
    SimRecord record;
    ScsiScanner scsiScanner(config, record);
    InProcessAspiLoader loader(scsiScanner);
    SerialScanner serialScanner(config, record);
    InProcessSerialPort port(serialScanner, {false, 20});
    RecordingHost host;
    ScsiLink scsi(loader, host);
    SerialLink serial;
    serial.port = &port;
    serial.host = &host;
    FirmwareImage image;
    TransferOptions options;

    // The options are left at their defaults, which choose SCSI; the serial port must not even be
    // opened.
    AboutTexts t = GatherAboutTexts(image, options, scsi, serial, "COM1");
    EXPECT_EQ(t.versionNumber, "4.16");
    EXPECT_EQ(t.scannerName, "Not Open File !");
    EXPECT_EQ(t.hostId, "#0");
    EXPECT_EQ(t.version1, "P200");
    EXPECT_EQ(port.OpenCount(), 0);

    options.useSerial = TransferLink::Serial;
    image.loaded = LoadState::Loaded;
    std::strcpy(image.scannerName, "JQ-Z4077");
    t = GatherAboutTexts(image, options, scsi, serial, "COM1");
    EXPECT_EQ(t.scannerName, "JQ-Z4077");
    EXPECT_EQ(t.hostId, "COM1");
    EXPECT_EQ(t.version1, "SER1");
    // Still the one load from the SCSI query: asking over serial does not touch the library.
    EXPECT_EQ(loader.LoadCount(), 1);
}

}  // namespace
}  // namespace fw
