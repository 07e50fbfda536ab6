// The command line end to end: its commands run with captured streams against files and the simulated scanner (all platforms).
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_main.h"
#include "unit/image/srec_text.h"

namespace fw {
namespace {

// A machine without an ASPI manager and whose serial ports are all held.
class NoLibrary final : public AspiLoader {
public:
    LoadResult Load(AspiEntryPoints&) override { return LoadResult::NoLibrary; }
    void Unload() override {}
};

class HeldPort final : public SerialPortDevice {
public:
    bool Open(const char*) override { return false; }
    int Read(uint8_t*, size_t) override { return -1; }
    int Write(const uint8_t*, size_t) override { return -1; }
    void PurgeReceive() override {}
    void Close() override {}
};

struct CliRun {
    int code;
    std::string out;
    std::string err;
};

// The few JSON values the info command writes: one flat object of strings,
// integers and null.
std::map<std::string, std::string> ParseFlatJson(const std::string& text) {
    std::map<std::string, std::string> values;
    size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    };
    auto expect = [&](char c) {
        skip();
        if (i >= text.size() || text[i] != c) throw std::runtime_error(std::string("expected ") + c);
        ++i;
    };
    auto string = [&] {
        expect('"');
        std::string s;
        while (i < text.size() && text[i] != '"') {
            if (text[i] == '\\') {
                ++i;
                if (i < text.size() && text[i] == 'u') {
                    s += static_cast<char>(std::stoi(text.substr(i + 1, 4), nullptr, 16));
                    i += 5;
                    continue;
                }
            }
            s += text[i++];
        }
        expect('"');
        return s;
    };
    expect('{');
    skip();
    while (i < text.size() && text[i] != '}') {
        const std::string key = string();
        expect(':');
        skip();
        if (text[i] == '"') {
            values[key] = string();
        } else {
            const size_t start = i;
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-')) ++i;
            values[key] = text.substr(start, i - start);
        }
        skip();
        if (text[i] == ',') ++i;
        skip();
    }
    expect('}');
    return values;
}

std::string Kind5Text() {
    return std::string(kHeaderLine) + TextRecords(0x100, "JQ-Z4077 UNIT = MECHA-CONTROL VERSION = 1.23    ") +
           TextRecords(0x2000, std::string(64, 'x')) + kEndLine;
}

// A kind 4 image's data records: 3 lines of text, 4 of data.
std::string Kind4Records() {
    return TextRecords(0x100, "JQ-ZT962 UNIT = MECHA-CONTROL VERSION = 2.00    ") +
           TextRecords(0x4000, std::string(64, 'y'));
}

std::string Kind4Text() { return std::string(kHeaderLine) + Kind4Records() + kEndLine; }

std::string Kind6Text() {
    return std::string(kHeaderLine) + TextRecords(0x100, "JQ-Z4077 UNIT = IMPRINTER VERSION = 3.00        ") +
           TextRecords(0x4000, std::string(64, 'z')) + kEndLine;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("fwcli_" + std::string(info->name()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string Write(const std::string& name, const std::string& content) {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    static CliRun Cli(const std::vector<std::string>& words, bool terminal = false) {
        CliPlatform platform;
        platform.makeAspiLoader = [] { return std::make_unique<NoLibrary>(); };
        platform.makeSerialPort = [] { return std::make_unique<HeldPort>(); };
        std::ostringstream out, err;
        const int code = RunCli(words, out, err, terminal, platform);
        return {code, out.str(), err.str()};
    }

    std::filesystem::path dir_;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(CliTest, BadUsageExitsTwoWithTheUsage) {
    const std::string mot = Write("a.mot", Kind5Text());
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"flash", mot},
        {"info"},
        {"info", mot, "extra"},
        {"info", mot, "--colour"},
        {"info", mot, "--json=yes"},
        {"info", mot, "--dump"},
        {"convert", mot},
        {"send", mot},
        {"send", mot, "--scsi", "--serial", "COM1"},
        {"send", mot, "--serial", "COM1", "--imprinter", "post"},
        {"send", mot, "--scsi", "--imprinter", "middle"},
        {"send", mot, "--scsi", "--record", "x"},
        {"about"},
        {"list", mot},
    };
    for (const auto& words : cases) {
        const CliRun run = Cli(words);
        std::string line;
        for (const auto& w : words) line += w + " ";
        EXPECT_EQ(run.code, 2) << line;
        EXPECT_TRUE(run.out.empty()) << line;
        EXPECT_TRUE(Contains(run.err, "fwload-cli: ")) << line;
        EXPECT_TRUE(Contains(run.err, "usage: fwload-cli")) << line;
    }
}

TEST_F(CliTest, HelpOnEveryCommand) {
    for (const char* command : {"info", "convert", "verify", "send", "about", "list"}) {
        const CliRun run = Cli({command, "--help"});
        EXPECT_EQ(run.code, 0) << command;
        EXPECT_EQ(run.out.rfind(std::string("usage: fwload-cli ") + command, 0), 0u) << run.out;
    }
    const CliRun run = Cli({"--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(Contains(run.out, "Exit codes"));
}

TEST_F(CliTest, InfoTellsWhatTheFileIsAsTextAndJson) {
    const std::string mot = Write("k5.mot", Kind5Text());
    const CliRun text = Cli({"info", mot});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_TRUE(Contains(text.out, "Kind:            5\n"));
    EXPECT_TRUE(Contains(text.out, "Unit name:       MECHA-CONTROL\n"));
    EXPECT_TRUE(Contains(text.out, "Sum address:     0x06FFFF\n"));
    EXPECT_TRUE(text.err.empty()) << "loading shows no progress of its own: " << text.err;

    const std::string dump = Path("image.bin");
    const CliRun json = Cli({"info", mot, "--json", "--dump", dump});
    ASSERT_EQ(json.code, 0) << json.err;
    const auto values = ParseFlatJson(json.out);
    EXPECT_EQ(values.at("kind"), "5");
    EXPECT_EQ(values.at("targetUnit"), "0");
    EXPECT_EQ(values.at("scannerName"), "JQ-Z4077");
    EXPECT_EQ(values.at("unitName"), "MECHA-CONTROL");
    EXPECT_EQ(values.at("fileVersion"), "1.23");
    EXPECT_EQ(values.at("lowestAddress"), std::to_string(0x100));
    EXPECT_EQ(values.at("highestAddress"), std::to_string(0x203F));
    EXPECT_EQ(values.at("sumAddress"), std::to_string(0x6FFFF));

    // The dumped image holds the sum byte the loader placed: the sum of the
    // bytes before it with the blank position counted as 0xFF.
    std::ifstream in(dump, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(image.size(), 0x70000u);
    unsigned sum = 0xFF;
    for (size_t i = 0; i < 0x6FFFF; ++i) sum += image[i];
    EXPECT_EQ(std::stoi(values.at("sumValue")), static_cast<int>(sum & 0xFF));
    EXPECT_EQ(image[0x6FFFF], sum & 0xFF);
    EXPECT_EQ(image[0x100], 'J');
}

TEST_F(CliTest, InfoFailuresExitOneWithTheLoadersMessage) {
    struct Case {
        const char* name;
        std::string content;  // empty: no file at all
        const char* message;
    };
    const Case cases[] = {
        {"missing.mot", "", "File_Open Error: File Open failed!!\n"},
        {"unknown.mot", std::string(kHeaderLine) + TextRecords(0x100, std::string(48, 'q')) + kEndLine,
         "is not recognised"},
        {"bare_lf.mot", "S00600004844521B\n", "LineRead Error: "},
        {"no_end.mot", std::string(kHeaderLine), "LineRead Error: The file ends before its end record!"},
    };
    for (const Case& c : cases) {
        const std::string path = c.content.empty() ? Path(c.name) : Write(c.name, c.content);
        const CliRun run = Cli({"info", path});
        EXPECT_EQ(run.code, 1) << c.name;
        EXPECT_TRUE(run.out.empty()) << c.name;
        EXPECT_TRUE(Contains(run.err, c.message)) << c.name << ": " << run.err;
    }
}

TEST_F(CliTest, ConvertWritesASumFileThatLoadsBackTheSame) {
    const std::string mot = Write("k4.mot", Kind4Text());
    const std::string sum = Path("k4.sum");
    const CliRun convert = Cli({"convert", mot, sum});
    ASSERT_EQ(convert.code, 0) << convert.err;
    const CliRun before = Cli({"info", mot, "--json"});
    const CliRun after = Cli({"info", sum, "--json"});
    ASSERT_EQ(after.code, 0) << after.err;
    auto a = ParseFlatJson(before.out), b = ParseFlatJson(after.out);
    a.erase("file");
    b.erase("file");
    b.erase("highestAddress");  // the .sum file holds the sum byte as a record of its own
    a.erase("highestAddress");
    EXPECT_EQ(a, b);
    const CliRun verify = Cli({"verify", sum, "--strict"});
    EXPECT_EQ(verify.code, 0) << verify.out;
    EXPECT_TRUE(Contains(verify.out, "accepted by Open File, 0 warnings"));
}

TEST_F(CliTest, VerifyWarnsOfWhatTheLoaderLetsPassWithLineNumbers) {
    std::string badChecksum = DataLine(2, 0x2000, Bytes("abcd"));
    char& digit = badChecksum[badChecksum.size() - 3];  // the checksum's last digit
    digit = digit == '0' ? '1' : '0';
    std::string notHex = DataLine(2, 0x3000, Bytes("efgh"));
    notHex[10] = 'G';
    const std::string text = std::string(kHeaderLine) +                       // 1
                             TextRecords(0x100, "JQ-Z4077 UNIT = MECHA-CONTROL VERSION = 1.23    ") +  // 2-4
                             badChecksum +                                     // 5
                             DataLine(2, 0x6FFF8, Bytes("0123456789ABCDEF")) + // 6
                             notHex +                                          // 7
                             kEndLine +                                        // 8
                             "rubbish\r\n";                                    // 9
    const std::string mot = Write("odd.mot", text);
    const CliRun run = Cli({"verify", mot});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, mot + ":5: warning: S-record checksum")) << run.out;
    EXPECT_TRUE(Contains(run.out, mot + ":6: warning: record at 0x6FFF8 with 16 bytes reaches past the image"))
        << run.out;
    // The digit read as F also spoils the line's checksum.
    EXPECT_TRUE(Contains(run.out, mot + ":7: warning: character 11 is not a hexadecimal digit")) << run.out;
    EXPECT_TRUE(Contains(run.out, mot + ":7: warning: S-record checksum")) << run.out;
    EXPECT_TRUE(Contains(run.out, mot + ":9: warning: text after the end record")) << run.out;
    EXPECT_TRUE(Contains(run.out, "accepted by Open File, 5 warnings")) << run.out;
    EXPECT_EQ(Cli({"verify", mot, "--strict"}).code, 1);

    const CliRun refused = Cli({"verify", Write("bad.mot", "S00600004844521B\n")});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(Contains(refused.out, "refused by Open File"));
}

TEST_F(CliTest, VerifyChecksTheSumByteOfASumFile) {
    std::vector<uint8_t> last(16, 0xFF);
    last[15] = 0x00;  // the sum byte at 0x1FFFF, which the bytes before it do not give
    const std::string text = std::string(kHeaderLine) + Kind4Records() + DataLine(2, 0x1FFF0, last) + kEndLine;
    const std::string sum = Write("k4.sum", text);
    const CliRun run = Cli({"verify", sum});
    EXPECT_EQ(run.code, 0);
    // Header, 3 text lines, 4 data lines, then the line holding the sum byte.
    EXPECT_TRUE(Contains(run.out, sum + ":9: warning: sum byte 0x00 at 0x01FFFF does not match")) << run.out;
    // The same bytes as a .mot file get their sum byte computed: nothing to warn of.
    const CliRun mot = Cli({"verify", Write("k4.mot", Kind4Text())});
    EXPECT_TRUE(Contains(mot.out, "0 warnings")) << mot.out;
}

TEST_F(CliTest, SendOverScsiToTheSimulatedScanner) {
    const std::string mot = Write("k5.mot", Kind5Text());
    const std::string config = Write("scanner.conf", "");
    const CliRun run = Cli({"send", mot, "--scsi", "--simulate", config});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "Trans File : Completed.\n"));
    EXPECT_TRUE(Contains(run.out, "stored 458752 bytes (buffer ID 0): equal to the image's bytes 0x0..0x6FFFF"))
        << run.out;
    // Not a terminal: plain lines, no carriage returns or escape sequences.
    EXPECT_TRUE(Contains(run.err, "Sending 100%\n")) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 12) << "one line per tenth";
}

TEST_F(CliTest, OnATerminalTheBarRedrawsOneLine) {
    const std::string mot = Write("k5.mot", Kind5Text());
    const CliRun run = Cli({"send", mot, "--scsi", "--simulate", Write("s.conf", "")}, true);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "\rSending [")) << run.err;
    EXPECT_TRUE(Contains(run.err, "] 100%\n"));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

TEST_F(CliTest, TheCountdownTicksWhileTheScannerStoresTheFirmware) {
    const std::string mot = Write("k5.mot", Kind5Text());
    const CliRun run = Cli({"send", mot, "--scsi", "--simulate", Write("slow.conf", "commit_delay_ms = 2300\n")});
    ASSERT_EQ(run.code, 0) << run.err;
    // Kind 5 counts down from 16; the first tick shows 15.
    EXPECT_TRUE(Contains(run.err, "Now Writing... 15 SEC\n")) << run.err;
    EXPECT_TRUE(Contains(run.err, "Now Writing... 14 SEC\n")) << run.err;
}

TEST_F(CliTest, ScsiFailuresExitOneWithTheDialogsMessages) {
    struct Case {
        const char* name;
        std::string image;
        std::string config;  // empty: no simulation, the machine has no ASPI manager
        std::vector<std::string> extra;
        const char* message;
    };
    const Case cases[] = {
        {"not ready", Kind5Text(), "on tur -> check=02/04/01\n", {},
         "Scanner Message: Scanner is becoming ready.\n"},
        {"pre imprinter missing", Kind6Text(), "device = 0:0 product=\"JQ-Z4077 b\"\n", {"--imprinter", "pre"},
         "DownLoad Message: This file cannot use with the current scanner !\n"},
        {"block fails three times", Kind5Text(), "on write_buffer offset=0x4000 times=1-3 -> check=0B/80/01\n", {},
         "Scanner Message: Image transfer error occured.\n"},
        {"no scanner", Kind5Text(), "adapters = 0\n", {}, "Scanner Error: No Target Device !!\n"},
        {"no manager", Kind5Text(), "", {}, "Source Message: Load Library error !!\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"send", Write("f.mot", c.image), "--scsi"};
        if (!c.config.empty()) {
            words.push_back("--simulate");
            words.push_back(Write("f.conf", c.config));
        }
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        const CliRun run = Cli(words);
        EXPECT_EQ(run.code, 1) << c.name;
        EXPECT_TRUE(Contains(run.err, c.message)) << c.name << ": " << run.err;
        EXPECT_TRUE(Contains(run.err, "Trans File : Failed.\n")) << c.name;
        EXPECT_FALSE(Contains(run.out, "Completed")) << c.name;
    }
}

TEST_F(CliTest, PostImprinterImageGoesToBufferTwo) {
    const CliRun run = Cli({"send", Write("k6.mot", Kind6Text()), "--scsi", "--imprinter", "post", "--simulate",
                         Write("b.conf", "device = 0:0 product=\"JQ-Z4077 b\"\n")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "(buffer ID 2): equal to the image's bytes 0x0..0x1FFFF")) << run.out;
}

TEST_F(CliTest, SendOverTheSerialLink) {
    const std::string config = Write("scanner.conf", "");
    const CliRun run = Cli({"send", Write("k4.mot", Kind4Text()), "--serial", "COM2", "--simulate", config});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "stored 131072 bytes (unit 1): equal to the image's bytes 0x0..0x1FFFF"))
        << run.out;

    // The dialog offers no serial link for a kind 5 image; neither does this.
    const CliRun kind5 = Cli({"send", Write("k5.mot", Kind5Text()), "--serial", "COM2", "--simulate", config});
    EXPECT_EQ(kind5.code, 1);
    EXPECT_TRUE(Contains(kind5.err, "the serial link takes no image of kind 5")) << kind5.err;

    const CliRun held = Cli({"send", Write("k4.mot", Kind4Text()), "--serial", "COM2"});
    EXPECT_EQ(held.code, 1);
    EXPECT_TRUE(Contains(held.err, "Serial Communication error: Serial Open Error\n")) << held.err;
}

TEST_F(CliTest, AboutShowsWhatTheBoxShows) {
    const std::string config = Write("scanner.conf", "");
    const CliRun scsi = Cli({"about", Write("k5.mot", Kind5Text()), "--scsi", "--simulate", config});
    ASSERT_EQ(scsi.code, 0) << scsi.err;
    EXPECT_TRUE(Contains(scsi.out, "Version Number :                 4.16\n")) << scsi.out;
    EXPECT_TRUE(Contains(scsi.out, "Scanner Name :                   JQ-Z4077\n"));
    EXPECT_TRUE(Contains(scsi.out, "Vendor ID :                      Q.L.Z.  \n"));
    EXPECT_TRUE(Contains(scsi.out, "Current SCSI Target ID :         #0\n"));

    const CliRun serial = Cli({"about", "--serial", "COM2", "--simulate", config});
    ASSERT_EQ(serial.code, 0) << serial.err;
    EXPECT_TRUE(Contains(serial.out, "Scanner Name :                   Not Open File !\n"));
    EXPECT_TRUE(Contains(serial.out, "Products ID :                    JQ-ZP962\n"));
    EXPECT_TRUE(Contains(serial.out, "Serial port ID :                 COM2\n"));

    const CliRun none = Cli({"about", "--scsi", "--simulate", Write("none.conf", "adapters = 0\n")});
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(Contains(none.out, "Vendor ID :                      No device !\n"));
    EXPECT_TRUE(Contains(none.err, "Scanner Error: No Target Device !!\n"));
}

TEST_F(CliTest, ListShowsEveryDeviceAndTheScannerADownloadWouldUse) {
    const std::string config = Write("two.conf",
                                     "adapters = 2\n"
                                     "device = 0:1 type=0 vendor=DISKCO product=BIGDISK\n"
                                     "device = 1:3 product=\"JQ-Z4077 b\"\n");
    const CliRun run = Cli({"list", "--simulate", config});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out,
              "adapter 0 target 1: type 0 vendor \"DISKCO  \" product \"BIGDISK         \" revision \"1.00\"\n"
              "adapter 1 target 3: type 6 vendor \"Q.L.Z.  \" product \"JQ-Z4077 b      \" revision \"1.00\"\n"
              "scanner: adapter 1 target 3\n");

    const CliRun missing = Cli({"list", "--simulate", Path("missing.conf")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(Contains(missing.err, "missing.conf")) << missing.err;

    const CliRun noManager = Cli({"list"});
    EXPECT_EQ(noManager.code, 1);
    EXPECT_TRUE(Contains(noManager.err, "Source Message: Load Library error !!\n")) << noManager.err;
}

}  // namespace
}  // namespace fw
