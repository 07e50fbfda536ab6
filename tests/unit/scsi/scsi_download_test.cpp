// The SCSI download: ready test, scanner classes, image acceptance, passes, progress, countdown.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <memory>

#include "scsi/scsi_download.h"
#include "support/recording_host.h"
#include "unit/scsi/fake_aspi.h"

namespace fw {
namespace {

using test::Device;
using test::FakeAspi;
using test::Outcome;
using test::RecordingHost;

// Drives DownloadScsi from the search to the final request against a fake manager and checks the
// requests, progress, countdown and warnings that come out. The order is INQUIRY until the scanner
// is found, the ready test, one SET WINDOW, the image in blocks of 8192 bytes, then a WRITE BUFFER
// without data. Blocks and final request share an opcode, so they are told apart by their length
// and take their outcomes from the same script. A bench holds one scanner and one loaded image;
// once a script runs out, the fake completes the requests normally.
constexpr uint8_t kTur = 0x00, kSetWindow = 0x24, kWriteBuffer = 0x3B;

// One scanner at adapter 0, ID 3, and a loaded image.
struct Bench {
    // The defaults give a download that succeeds. A sum address of 0x1FFFF means 0x20000 bytes,
    // since the byte at that address is sent too, and so 16 blocks; several scripts below rely on
    // that number.
    explicit Bench(const char* product = "JQ-Z407 fb      ", ImageKind kind = 5,
                   uint32_t sumAddress = 0x1FFFF) {
        aspi.devices[{0, 3}] = Device{0x06, "TORVANEX", product, "1.00"};
        app.image.bytes.assign(kImageSize, 0);
        // The pattern repeats after 256 bytes and makes full blocks look alike, so the place of a
        // block is proved by the offset in its command and not by its data.
        for (size_t i = 0; i < app.image.bytes.size(); ++i) app.image.bytes[i] = static_cast<uint8_t>(i * 7);
        app.image.kind = kind;
        // The unit has to fit the kind, because it becomes the buffer ID of the WRITE BUFFER
        // requests. For kinds 6 and 8 the download itself may change it.
        app.image.targetUnit = kind == 3 ? 2 : kind == 4 ? 1 : 0;
        app.image.sumAddress = sumAddress;
        app.image.loaded = LoadState::Loaded;
        // The countdown is over again when DownloadScsi returns, so it is captured while the final
        // request is being sent. The hook keeps the address of this bench, which must therefore
        // stay where it was built.
        aspi.onSend = [this](const test::Sent& s) {
            if (s.cdb[0] == kWriteBuffer && s.bufLen == 0)
                countdownAtFinal = {app.countdown.active, app.countdown.seconds};
        };
    }

    // Holds for success and failure alike: the busy state is set once and restored once, and no
    // countdown is left running. The counters are not reset, so a bench is good for one run.
    int Run() {
        const int result = DownloadScsi(link, app);
        EXPECT_EQ(host.busy, 1);
        EXPECT_EQ(host.restored, 1);
        EXPECT_EQ(app.countdown.active, 0);
        return result;
    }

    std::vector<test::Sent> Blocks() const {
        std::vector<test::Sent> out;
        for (const test::Sent& s : aspi.SentWith(kWriteBuffer))
            if (s.bufLen != 0) out.push_back(s);
        return out;
    }
    // Whatever is not a data block among the WRITE BUFFER requests is a final one.
    size_t Finals() const { return aspi.SentWith(kWriteBuffer).size() - Blocks().size(); }
    // A wrong number of warnings comes back as text, so the failed comparison shows how many there
    // were.
    std::string Warning() const {
        if (host.warnings.size() != 1) return "warnings: " + std::to_string(host.warnings.size());
        return host.warnings[0].text + " | " + host.warnings[0].caption;
    }

    FakeAspi aspi;
    RecordingHost host;
    ScsiLink link{aspi, host};
    AppState app;
    // Stays at -1 when no final request was sent, a value that no real countdown state has.
    std::pair<int, int> countdownAtFinal{-1, -1};
};

TEST(ScsiDownloadTables, ScannerClassComesFromTheStartOfTheProduct) {
    // The match is by prefix, and the prefixes differ in length: "JQ-ZT57GTxyz" passes with its
    // tail, but "JQ-ZT52" lacks the GT and gives 0, as does "VX-ZT57G". A leading space or lower
    // case also gives 0, the class of an unknown scanner.
    const std::pair<const char*, int> cases[] = {
        {"JQ-ZT52GT       ", 1}, {"JQ-ZT57GTxyz", 1}, {"JQ-ZT42GT", 1}, {"JQ-ZT47GT", 1},
        {"VX-ZT42GT", 1},        {"VX-ZT47GT", 1},    {"VX-ZT52GT", 1}, {"VX-ZT57GT", 1},
        {"JQ-ZT31", 1},          {"MW7H-PA 12", 1},   {"JQ-ZT96 n", 2}, {"JQ-Z407", 3},
        {"JQ-Z802bf", 4},        {"VX-ZT57G", 0},     {"VX-ZT57", 0},   {"JQ-ZT52", 0},
        {" JQ-Z407", 0},         {"JQ-Z40", 0},       {"jq-z407", 0},   {"", 0},
    };
    for (const auto& [product, expected] : cases) {
        // One byte more than strncpy may fill, and zeroed, so that a product of 16 characters is
        // still terminated.
        char padded[17] = {};
        std::strncpy(padded, product, 16);
        EXPECT_EQ(ScannerClass(padded), expected) << product;
    }
}

TEST(ScsiDownloadTables, OptionLettersAreFoundInAllSixteenBytes) {
    // Exactly 16 bytes without a terminator. The letter is in the last one, behind a NUL, so a
    // reader that stops at the NUL or treats the field as a C string misses it.
    const char behindNul[16] = {'J', 'Q', '\0', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'n'};
    EXPECT_TRUE(ReadProductLetters(behindNul).hasNumbering);
    const ProductLetters all = ReadProductLetters("JQ-ZT96 nfb     ");
    EXPECT_TRUE(all.hasNumbering && all.hasPreImprinter && all.hasPostImprinter);
    // Capitals belong to the model name and must not count as options.
    const ProductLetters upper = ReadProductLetters("JQ-ZT96 NFB     ");
    EXPECT_FALSE(upper.hasNumbering || upper.hasPreImprinter || upper.hasPostImprinter);
}

TEST(ScsiDownloadTables, CountdownByKind) {
    // Indexed by kind. Kinds 0 and 9 lie outside the range that has a countdown and give 0; the
    // loop bound has to follow the length of this array.
    const int expected[] = {0, 50, 11, 230, 130, 16, 230, 16, 230, 0};
    for (ImageKind kind = 0; kind < 10; ++kind) EXPECT_EQ(CountdownSeconds(kind), expected[kind]) << int{kind};
}

struct AcceptCase {
    const char* product;
    ImageKind kind;
    int postImprinter;
    bool accepted;
    uint8_t bufferId;  // where the blocks go; the unit the image is left with
};

// Acceptance depends on the scanner class, the option letters and, for kinds 6 and 8, the
// imprinter setting. With "JQ-Z407 b", kind 6 is taken into buffer 2 when the setting is 1, but
// refused when it is 0.
TEST(ScsiDownloadAcceptance, ImagesGoOnlyToScannersThatTakeThem) {
    const AcceptCase cases[] = {
        {"JQ-ZT52GT       ", 1, 0, true, 0},  {"JQ-ZT52GT       ", 2, 0, false, 0},
        {"JQ-ZT96 n       ", 3, 0, true, 2},  {"JQ-ZT96         ", 3, 0, false, 2},
        {"JQ-ZT96         ", 2, 0, true, 0},  {"JQ-ZT96         ", 4, 0, true, 1},
        {"JQ-ZT96 fb      ", 6, 0, false, 0}, {"JQ-Z407         ", 5, 0, true, 0},
        {"JQ-Z407         ", 1, 0, false, 0}, {"JQ-Z407 b       ", 6, 0, false, 3},
        {"JQ-Z407 b       ", 6, 1, true, 2},  {"JQ-Z407 f       ", 8, 0, true, 3},
        {"JQ-Z407 f       ", 8, 1, false, 2}, {"JQ-Z407         ", 6, 0, false, 0},
        {"JQ-Z802 f       ", 8, 0, true, 3},  {"JQ-Z802         ", 7, 0, true, 0},
        {"JQ-Z802 fb      ", 5, 0, false, 0}, {" JQ-Z407        ", 5, 0, false, 0},
        {"JQ-Z4          ", 5, 0, false, 0},  {"MW7H-PA         ", 1, 0, true, 0},
    };
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.product << " kind " << int{c.kind} << " post " << c.postImprinter);
        Bench b(c.product, c.kind);
        b.app.options.postImprinter = c.postImprinter;
        EXPECT_EQ(b.Run(), c.accepted ? 1 : 0);
        // Checked for refused images as well, because the unit is chosen before the verdict:
        // "JQ-Z407 b" with setting 0 is refused and still leaves unit 3.
        EXPECT_EQ(b.app.image.targetUnit, c.bufferId);
        if (c.accepted) {
            ASSERT_EQ(b.Blocks().size(), 16u);
            // Covers the final request too, which has to name the same buffer as the blocks.
            for (const test::Sent& s : b.aspi.SentWith(kWriteBuffer)) EXPECT_EQ(s.cdb[2], c.bufferId);
            EXPECT_TRUE(b.host.warnings.empty());
        } else {
            EXPECT_EQ(b.Warning(), "This file cannot use with the current scanner ! | DownLoad Message");
            EXPECT_TRUE(b.aspi.SentWith(kWriteBuffer).empty());
            // The refusal comes before SET WINDOW, so the scanner's state is not touched for an
            // image it cannot take.
            EXPECT_TRUE(b.aspi.SentWith(kSetWindow).empty());
        }
    }
}

TEST(ScsiDownloadReady, ElevenAttemptsAtMostAndTheLastFailureDecidesTheMessage) {
    const Outcome becoming = Outcome::Check(0x02, 0x04, 0x01);
    const Outcome busy = Outcome::Target(0x08);
    auto repeat = [](Outcome o, int n) { return std::deque<Outcome>(static_cast<size_t>(n), o); };
    // Takes the queue by value and returns the extended copy, which lets the table build its
    // scripts inline.
    auto then = [](std::deque<Outcome> d, Outcome o) { d.push_back(o); return d; };
    struct Case {
        const char* name;
        std::deque<Outcome> script;
        size_t attempts;
        const char* message;  // nullptr: the download goes on
    };
    // A tolerated condition ends the waiting like a good status. The other failures are retried,
    // and the eleventh alone picks the message: ten times busy and then a unit attention reports
    // the unit attention. In "always busy" a good outcome waits in twelfth place, so one attempt
    // too many would turn the failure into a success.
    const Case cases[] = {
        {"door open is tolerated at once", {Outcome::Check(0x02, 0x04, 0x80)}, 1, nullptr},
        {"no paper is tolerated", then(repeat(busy, 3), Outcome::Check(0x03, 0x3A, 0x00)), 4, nullptr},
        {"ready on the eleventh", then(repeat(becoming, 10), Outcome::Good()), 11, nullptr},
        {"never ready", repeat(becoming, 11), 11, "Scanner is becoming ready. | Scanner Message"},
        {"always busy", then(repeat(busy, 11), Outcome::Good()), 11, "Scanner is busy. | Source Message"},
        {"transport failures", repeat(Outcome::Transport(SS_ERR), 11), 11, "Scanner is busy. | Source Message"},
        {"last is a condition", then(repeat(busy, 10), Outcome::Check(0x06, 0x29, 0x00)), 11,
         "Unit attention ! | Scanner Message"},
        {"last is busy", then(repeat(becoming, 10), busy), 11, "Scanner is busy. | Source Message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.aspi.script[kTur] = c.script;
        EXPECT_EQ(b.Run(), c.message ? 0 : 1);
        EXPECT_EQ(b.aspi.SentWith(kTur).size(), c.attempts);
        if (c.message) {
            EXPECT_EQ(b.Warning(), c.message);
            EXPECT_TRUE(b.aspi.SentWith(kWriteBuffer).empty());
        } else {
            EXPECT_TRUE(b.host.warnings.empty());
        }
    }
}

TEST(ScsiDownloadSend, ImageGoesInBlocksWithProgressThenTheFinalRequestWithCountdown) {
    // Kind 3 on a scanner with the letter n goes to buffer 2, which makes the buffer ID in the
    // commands differ from a zeroed byte.
    Bench b("JQ-ZT96 n       ", 3, 0x1FFFF);
    EXPECT_EQ(b.Run(), 1);
    const auto blocks = b.Blocks();
    ASSERT_EQ(blocks.size(), 16u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const uint32_t offset = static_cast<uint32_t>(i) * 8192;
        EXPECT_EQ(blocks[i].bufLen, 8192u);
        EXPECT_TRUE(std::equal(blocks[i].dataOut.begin(), blocks[i].dataOut.end(),
                               b.app.image.bytes.begin() + offset));
        // Offset and length are three bytes each, high byte first. Block 9 starts at 9 * 8192 =
        // 0x12000 and is sent as 01 20 00; the length 0x2000 is 00 20 00. The low offset byte is 0
        // because blocks start at multiples of 8192.
        const std::vector<uint8_t> cdb = {0x3B, 0x05, 0x02, static_cast<uint8_t>(offset >> 16),
                                          static_cast<uint8_t>(offset >> 8), 0, 0x00, 0x20, 0x00, 0x00};
        EXPECT_EQ(blocks[i].cdb, cdb);
        EXPECT_EQ(blocks[i].target, 3);
    }
    // The share sent so far, rounded up: one block of 16 is 6.25 percent and shows as 7, four are
    // exactly 25.
    EXPECT_EQ(b.host.progress, (std::vector<int>{7, 13, 19, 25, 32, 38, 44, 50, 57, 63, 69, 75, 82, 88, 94, 100}));
    EXPECT_EQ(b.host.pumps, 16);  // one per block; this manager finishes every request at once
    // Order: search, ready test, SET WINDOW once, the blocks, then the final empty WRITE BUFFER.
    const auto& sent = b.aspi.sent;
    // The sum is 23 requests. The four INQUIRYs put the ready test at index 4 and SET WINDOW at
    // index 5.
    ASSERT_EQ(sent.size(), 4u + 1 + 1 + 16 + 1);  // INQUIRY to IDs 0..3 finds the scanner
    EXPECT_EQ(sent[4].cdb[0], kTur);
    EXPECT_EQ(sent[5].cdb[0], kSetWindow);
    // Keeps the buffer ID but has offset and length 0.
    EXPECT_EQ(sent.back().cdb, (std::vector<uint8_t>{0x3B, 0x05, 0x02, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sent.back().bufLen, 0u);
    EXPECT_EQ(b.countdownAtFinal, (std::pair<int, int>{1, 230}));
    EXPECT_TRUE(b.host.warnings.empty());
}

TEST(ScsiDownloadSend, FullImageAndAShortLastBlock) {
    // 0x6FFFF + 1 is 0x70000, or 56 blocks, the last at 55 * 0x2000 = 0x6E000. That offset is the
    // first here to need both upper bytes, 06 and E0.
    Bench full("JQ-Z407         ", 5, 0x6FFFF);
    EXPECT_EQ(full.Run(), 1);
    const auto blocks = full.Blocks();
    ASSERT_EQ(blocks.size(), 56u);
    EXPECT_EQ(blocks.back().cdb[3], 0x06);
    EXPECT_EQ(blocks.back().cdb[4], 0xE0);
    const std::vector<int>& p = full.host.progress;
    ASSERT_EQ(p.size(), 56u);
    EXPECT_EQ(std::vector<int>(p.begin(), p.begin() + 5), (std::vector<int>{2, 4, 6, 8, 9}));
    EXPECT_EQ(std::vector<int>(p.end() - 3, p.end()), (std::vector<int>{97, 99, 100}));
    EXPECT_EQ(full.countdownAtFinal, (std::pair<int, int>{1, 16}));

    // 0x3000 bytes make one full block and one of 0x1000. The length in the command has to shrink
    // with the data, and progress goes by bytes: 0x2000 of 0x3000 is 66.7 percent, shown as 67.
    Bench shortLast("JQ-Z407         ", 5, 0x2FFF);
    EXPECT_EQ(shortLast.Run(), 1);
    const auto two = shortLast.Blocks();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].bufLen, 0x1000u);
    EXPECT_EQ(two[1].cdb[7], 0x10);
    EXPECT_EQ(two[1].cdb[8], 0x00);
    EXPECT_EQ(shortLast.host.progress, (std::vector<int>{67, 100}));
}

TEST(ScsiDownloadSend, AFailedBlockStartsThePassAgainUpToThreeTimes) {
    const Outcome bad = Outcome::Check(0x0B, 0x80, 0x01);
    const Outcome ok = Outcome::Good();
    struct Case {
        const char* name;
        std::deque<Outcome> blocks;  // outcomes of the WRITE BUFFER requests in order
        int result;
        size_t blocksSent;
        const char* message;
    };
    // A pass ends at its first failed block and the next one starts at offset 0, so the counts add
    // up per pass: failures at block 1 and then at block 2 give 1 + 2 + 16. After three failed
    // passes the last failure is reported. Busy has a message of its own, while failures that
    // bring no sense data are shown as "No sense !".
    const Case cases[] = {
        {"third block fails in every pass", {ok, ok, bad, ok, ok, bad, ok, ok, bad}, 0, 9,
         "Image transfer error occured. | Scanner Message"},
        {"second pass gets through", {ok, ok, bad}, 1, 3 + 16, nullptr},
        {"third pass gets through", {bad, ok, bad}, 1, 1 + 2 + 16, nullptr},
        {"a busy block fails its pass", {Outcome::Target(0x08), Outcome::Target(0x08)}, 1, 2 + 16, nullptr},
        {"busy in every pass", {Outcome::Target(0x08), Outcome::Target(0x08), Outcome::Target(0x08)}, 0, 3,
         "Scanner is busy. | Source Message"},
        {"reservation conflict, task set full", {Outcome::Target(0x18), Outcome::Target(0x28), Outcome::Target(0x18)}, 0, 3,
         "No sense ! | Scanner Message"},
        // A block is taken only with GOOD: the scanner stored nothing of these.
        {"condition met and intermediate fail their pass", {Outcome::Target(0x04), Outcome::Target(0x10)}, 1,
         2 + 16, nullptr},
        {"condition met in every pass", {Outcome::Target(0x04), Outcome::Target(0x04), Outcome::Target(0x10)}, 0, 3,
         "No sense ! | Scanner Message"},
        {"transport failures", {Outcome::Transport(SS_ERR), Outcome::Transport(SS_ERR), Outcome::Transport(SS_ERR)},
         0, 3, "No sense ! | Scanner Message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.aspi.script[kWriteBuffer] = c.blocks;
        EXPECT_EQ(b.Run(), c.result);
        EXPECT_EQ(b.Blocks().size(), c.blocksSent);
        // Only the blocks are repeated; the ready test and SET WINDOW belong to the download and
        // not to the pass.
        EXPECT_EQ(b.aspi.SentWith(kTur).size(), 1u);
        EXPECT_EQ(b.aspi.SentWith(kSetWindow).size(), 1u);
        // The final request may follow only a pass that got through whole.
        EXPECT_EQ(b.Finals(), c.result ? 1u : 0u);
        if (c.message)
            EXPECT_EQ(b.Warning(), c.message);
        else
            EXPECT_TRUE(b.host.warnings.empty());
    }
}

TEST(ScsiDownloadSend, ProgressKeepsItsValueWhileAPassRepeats) {
    Bench b;
    b.aspi.script[kWriteBuffer] = {Outcome::Good(), Outcome::Good(), Outcome::Transport(SS_ERR)};
    EXPECT_EQ(b.Run(), 1);
    const std::vector<int>& p = b.host.progress;
    // The failed third block reports no progress, which leaves two values from the first pass and
    // 16 from the second.
    ASSERT_EQ(p.size(), 2u + 16);
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(p[1], 13);
    EXPECT_EQ(p[2], 7);  // the new pass starts at offset 0 again
}

TEST(ScsiDownloadFinal, AFailedFinalRequestShowsItsSense) {
    Bench b("JQ-Z802         ", 7);
    // One good outcome for each of the 16 blocks, so that the next entry falls on the final
    // request. A different sum address in the bench would shift it.
    b.aspi.script[kWriteBuffer] = std::deque<Outcome>(16, Outcome::Good());
    b.aspi.script[kWriteBuffer].push_back(Outcome::Check(0x04, 0x0C, 0x80));
    EXPECT_EQ(b.Run(), 0);
    EXPECT_EQ(b.Warning(),
              "Microcode downloading and saveing was failed. \nPlease change board. | Scanner Message");
    // Shows that the countdown was running when the request failed; Run has checked that the
    // failure stopped it.
    EXPECT_EQ(b.countdownAtFinal, (std::pair<int, int>{1, 16}));
}

TEST(ScsiDownloadFailures, NoScannerEndsBeforeAnyRequestToIt) {
    Bench b;
    b.aspi.devices.clear();
    EXPECT_EQ(b.Run(), 0);
    EXPECT_EQ(b.Warning(), "No Target Device !! | Scanner Error");
    EXPECT_TRUE(b.aspi.SentWith(kTur).empty());

    Bench noLibrary;
    noLibrary.aspi.loadResult = AspiLoader::LoadResult::NoLibrary;
    EXPECT_EQ(noLibrary.Run(), 0);
    EXPECT_EQ(noLibrary.Warning(), "Load Library error !! | Source Message");
}

TEST(ScsiDownloadFailures, AnImageThatDoesNotHoldItsSumAddressIsRefused) {
    Bench b;
    // The last usable address is kImageSize - 1. Accepting this one would make the blocks read one
    // byte past the image.
    b.app.image.sumAddress = kImageSize;  // one beyond the image
    EXPECT_EQ(b.Run(), 0);
    EXPECT_EQ(b.Warning(), "This file cannot use with the current scanner ! | DownLoad Message");
    EXPECT_TRUE(b.aspi.SentWith(kWriteBuffer).empty());

    Bench released;
    released.app.image.Release();
    EXPECT_EQ(released.Run(), 0);
    EXPECT_TRUE(released.aspi.SentWith(kWriteBuffer).empty());
}

TEST(ScsiDownloadTimeLimit, ARequestThatIsNotAnsweredEndsTheDownloadAtOnce) {
    const char* noAnswer = "Scanner did not answer in time !! | Source Message";
    struct Case {
        const char* name;
        uint8_t opcode;
        std::deque<Outcome> script;
        size_t writeBuffers;
    };
    // A time-out is not treated like a failed block or a busy scanner: nothing is sent again. A
    // hang on the second block therefore leaves 2 WRITE BUFFER requests, and one on the final
    // request leaves 16 + 1 = 17.
    const Case cases[] = {
        {"ready test", kTur, {Outcome::Hang()}, 0},
        {"set window", kSetWindow, {Outcome::Hang()}, 0},
        {"a block", kWriteBuffer, {Outcome::Good(), Outcome::Hang()}, 2},
        {"the final request", kWriteBuffer, [] {
             std::deque<Outcome> d(16, Outcome::Good());
             d.push_back(Outcome::Hang());
             return d;
         }(), 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        // The final request has its own, longer limit; here both are short.
        b.link.requestTimeoutMs = 20;
        b.link.commitTimeoutMs = 40;
        b.aspi.script[c.opcode] = c.script;
        EXPECT_EQ(b.Run(), 0);
        EXPECT_EQ(b.Warning(), noAnswer);
        // The hung request has to be aborted before the download returns.
        EXPECT_EQ(b.aspi.aborted.size(), 1u);
        EXPECT_EQ(b.aspi.SentWith(kTur).size(), 1u);  // no retries after a time-out
        EXPECT_EQ(b.aspi.SentWith(kWriteBuffer).size(), c.writeBuffers);
    }
}

TEST(ScsiDownloadTimeLimit, TheFinalRequestWaitsByItsOwnLimit) {
    Bench b;
    // With a minute for ordinary requests and 30 ms for the final one, use of the wrong limit
    // would show as a run far beyond the five seconds allowed below.
    b.link.requestTimeoutMs = 60 * 1000;
    b.link.commitTimeoutMs = 30;
    b.aspi.script[kWriteBuffer] = std::deque<Outcome>(16, Outcome::Good());
    b.aspi.script[kWriteBuffer].push_back(Outcome::Hang());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(b.Run(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(b.Warning(), "Scanner did not answer in time !! | Source Message");
}

TEST(ScsiDownloadAsync, ManagerFinishingOnAnotherThread) {
    Bench b("JQ-ZT52GT       ", 1, 0x1FFFF);
    b.aspi.completeOnThread = true;
    // Only the first block fails, so a second pass is also run with completion on the other
    // thread: 1 + 16 = 17 blocks.
    b.aspi.script[kWriteBuffer] = {Outcome::Check(0x0B, 0x80, 0x01)};
    EXPECT_EQ(b.Run(), 1);
    EXPECT_EQ(b.Blocks().size(), 17u);
    EXPECT_EQ(b.countdownAtFinal, (std::pair<int, int>{1, 50}));
    EXPECT_GT(b.host.pumps, 17);  // the waits pumped too
}

}  // namespace
}  // namespace fw
