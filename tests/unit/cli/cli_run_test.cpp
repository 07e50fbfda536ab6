// The command line end to end: its commands run with captured streams against files and the simulated scanner (all platforms).
#include <algorithm>
#include <cstdio>

#include "cli/sha256.h"
#include "unit/cli/cli_fixture.h"

namespace fw {
namespace {

// Each bad command line must give exit code 2, nothing on standard output, and exactly two lines
// on standard error: the mistake, then the pointer to the help. A command word that is itself
// unknown, as flash, leads to the general help.
TEST_F(CliTest, BadUsageIsOneLineAndWhereToReadMore) {
    const std::string mot = Write("a.mot", Kind5Text());
    // The words, and the command whose help the second line names ("" for none).
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, ""},
        {{"flash", mot}, ""},
        {{"info"}, "info"},
        {{"info", mot, "extra"}, "info"},
        {{"info", mot, "--colour"}, "info"},
        {{"info", mot, "--json=yes"}, "info"},
        {{"info", mot, "--dump"}, "info"},
        {{"convert", mot}, "convert"},
        {{"send", mot}, "send"},
        {{"send", mot, "--scsi", "--serial", "COM1"}, "send"},
        {{"send", mot, "--serial", "COM1", "--imprinter", "post"}, "send"},
        {{"send", mot, "--scsi", "--imprinter", "middle"}, "send"},
        {{"send", mot, "--scsi", "--record", "x"}, "send"},
        {{"send", mot, "--serial", "COM1", "--device", "0:0"}, "send"},
        {{"send", mot, "--scsi", "--device", "9"}, "send"},
        {{"send", mot, "--scsi", "--device", "0:8"}, "send"},
        {{"send", mot, "--scsi", "--timeout", "soon"}, "send"},
        {{"send", mot, "--scsi", "--wait-ready", "-5"}, "send"},
        {{"send", mot, "--scsi", "-q", "-v"}, "send"},
        {{"send", mot, "--scsi", "--history", "h", "--no-history"}, "send"},
        {{"about"}, "about"},
        {{"list", mot}, "list"},
        {{"list", "--device", "0:0"}, "list"},
        {{"history", "--yes"}, "history"},
        {{"help", "flash"}, "help"},
        // Options that the command, or the link chosen, would leave unread.
        {{"about", "--scsi", "--wait-ready", "5"}, "about"},
        {{"about", "--serial", "COM1", "--timeout", "5"}, "about"},
        {{"send", mot, "--serial", "COM1", "--timeout", "5"}, "send"},
        {{"send", mot, "--serial", "COM1", "--wait-ready", "5"}, "send"},
        {{"send", mot, "--serial", "COM1", "--commit-timeout", "5"}, "send"},
        {{"list", "--wait-ready", "5"}, "list"},
        {{"info", mot, "-v"}, "info"},
        {{"verify", mot, "--dump", "x.bin"}, "verify"},
        {{"history", "--simulate", "x.conf"}, "history"},
        {{"help", "send", "-q"}, "help"},
    };
    for (const auto& [words, command] : cases) {
        const CliRun run = Cli(words);
        std::string line;
        // The words are joined again only to label a failure with the command line that caused it.
        for (const auto& w : words) line += w + " ";
        EXPECT_EQ(run.code, 2) << line;
        EXPECT_TRUE(run.out.empty()) << line;
        const size_t end = run.err.find('\n');
        // This must stop the test, because the substr below relies on a line end having been
        // found.
        ASSERT_NE(end, std::string::npos) << line;
        EXPECT_EQ(run.err.rfind("fwload-cli: ", 0), 0u) << line << run.err;
        const std::string see =
            command.empty() ? "see 'fwload-cli help'\n" : "see 'fwload-cli help " + command + "'\n";
        // Comparing all that follows the first line end also proves that no third line was
        // printed.
        EXPECT_EQ(run.err.substr(end + 1), see) << line << run.err;
    }
    // The table checks only the shape of the message. These two runs pin the wording, which
    // differs by cause: an option the command does not use at all, and one that it uses over the
    // other link only.
    const CliRun about = Cli({"about", "--scsi", "--wait-ready", "5"});
    EXPECT_EQ(about.err, "fwload-cli: about: --wait-ready is not used by about\nsee 'fwload-cli help about'\n");
    const CliRun serial = Cli({"send", mot, "--serial", "COM1", "--yes", "--timeout", "5"});
    EXPECT_EQ(serial.err.substr(0, serial.err.find('\n')),
              "fwload-cli: send: --timeout is not used with --serial (SCSI only)");

    // With --json the mistake is also an object on standard output.
    const CliRun json = Cli({"info", mot, "--json", "--colour"});
    EXPECT_EQ(json.code, 2);
    const auto error = nlohmann::json::parse(json.out);
    EXPECT_EQ(error["code"], 2);
    EXPECT_EQ(error["error"], "info: unknown option '--colour'");
}

// What the table lets through reaches a command that reads it.
TEST_F(CliTest, OptionsACommandReadsOverItsLinkAreTaken) {
    // An empty configuration is valid and stands for a simulated scanner with default settings, so
    // these runs need no hardware.
    const std::string config = Write("scanner.conf", "");
    const std::string mot = Write("k5.mot", Kind5Text());
    const std::vector<std::vector<std::string>> cases = {
        {"list", "--timeout", "5", "--simulate", config},
        {"about", "--scsi", "--timeout", "5", "--simulate", config},
        {"about", "--serial", "/dev/ttyS0", "--simulate", config, "--record", Path("record")},
        {"send", mot, "--scsi", "--dry-run", "--timeout", "5", "--wait-ready", "1", "--commit-timeout", "5",
         "--imprinter", "post", "--simulate", config},
        {"send", Write("k4.mot", Kind4Text()), "--serial", "/dev/ttyS0", "--dry-run", "-y", "--no-history",
         "--simulate", config},
        {"history", "--device", "0:0", "--history", Path("none.jsonl")},
    };
    // The sends stay dry runs, so only the acceptance of their options is at stake. The history
    // row names a file that was never written, which still has to end with code 0. Each row holds
    // at least two words, which the failure message relies on.
    for (const auto& words : cases) {
        const CliRun run = Cli(words);
        EXPECT_EQ(run.code, 0) << words[0] << " " << words[1] << "\n" << run.err;
    }
}

TEST_F(CliTest, HelpVersionAndHelpCommand) {
    for (const char* command : {"info", "convert", "verify", "send", "about", "list", "history"}) {
        const CliRun run = Cli({command, "--help"});
        EXPECT_EQ(run.code, 0) << command;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. The usage line has to come first in the help.
        EXPECT_EQ(run.out.rfind(std::string("usage: fwload-cli ") + command, 0), 0u) << run.out;
        EXPECT_EQ(Cli({"help", command}).out, run.out) << command;
    }
    const CliRun run = Cli({"--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Cli({"help"}).out, run.out);
    // Every exit code is named in the help, and the statuses of a stopped command.
    for (const int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 129, 130, 143}) {
        char row[16];
        // The code is padded to four columns behind a line end, so 3 becomes a line end, three
        // blanks, 3 and two blanks. That ties the match to the start of a row; a bare 2 would also
        // be found inside 12.
        std::snprintf(row, sizeof row, "\n%4d  ", code);
        EXPECT_TRUE(Contains(run.out, row)) << code;
    }
    EXPECT_TRUE(Contains(Cli({"send", "--help"}).out, "It does not mean"));

    CliPlatform platform = platform_;
    platform.build = "built today";
    std::ostringstream out, err;
    // RunCli is called directly because the build text is set on a local copy of the platform,
    // while Cli would pass the fixture's own.
    EXPECT_EQ(RunCli({"--version"}, out, err, false, platform), 0);
    EXPECT_EQ(out.str(), "fwload-cli 4.16 (Aug.21.1998.)\nbuilt today\n");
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
    // The description of the image sits under the key "file", so the same object can be compared
    // between two runs, as the convert test does.
    const auto values = nlohmann::json::parse(json.out)["file"];
    EXPECT_EQ(values["kind"], 5);
    EXPECT_EQ(values["targetUnit"], 0);
    EXPECT_EQ(values["scannerName"], "JQ-Z4077");
    EXPECT_EQ(values["unitName"], "MECHA-CONTROL");
    EXPECT_EQ(values["fileVersion"], "1.23");
    EXPECT_EQ(values["lowestAddress"], 0x100);
    EXPECT_EQ(values["highestAddress"], 0x203F);
    EXPECT_EQ(values["sumAddress"], 0x6FFFF);

    // The dumped image holds the sum byte the loader placed: the sum of the
    // bytes before it with the blank position counted as 0xFF.
    std::ifstream in(dump, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size has to be exact before the loop and the checks below index the image. 0x70000 bytes
    // put the last one at 0x6FFFF, the sum address expected above.
    ASSERT_EQ(image.size(), 0x70000u);
    // Starting at 0xFF stands in for the blank last byte, and the loop stops before it because the
    // dump already holds the finished sum there. The total stays below 0x6FFFF times 0xFF, about
    // 117 million, so a 32-bit unsigned does not overflow; only its low eight bits count.
    unsigned sum = 0xFF;
    for (size_t i = 0; i < 0x6FFFF; ++i) sum += image[i];
    EXPECT_EQ(values["sumValue"], static_cast<int>(sum & 0xFF));
    EXPECT_EQ(image[0x6FFFF], sum & 0xFF);
    // The text record at 0x100 begins with the scanner name, so finding its J at that offset shows
    // that the dump is indexed by address from 0 and does not start at the lowest address used.
    EXPECT_EQ(image[0x100], 'J');
}

TEST_F(CliTest, WhatTheFileDoesNotTellIsNullAndControlCharactersNeverReachTheTerminal) {
    // No "VERSION = " at all, and an escape sequence in the unit name.
    const std::string text = std::string(kHeaderLine) + TextRecords(0x100, "JQ-Z4077 UNIT = \x1b]2;owned\x07   xx  ") +
                             TextRecords(0x2000, std::string(16, 'x')) + kEndLine;
    // The name in this image begins with an escape character and is followed by a bell character.
    // The image is still accepted, so keeping such bytes off the terminal is left to the output
    // code.
    const std::string mot = Write("odd.mot", text);
    const CliRun json = Cli({"info", mot, "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    const auto values = nlohmann::json::parse(json.out)["file"];
    EXPECT_TRUE(values["fileVersion"].is_null()) << json.out;
    // The parsed value gives the raw escape byte back, while the printed JSON text must not
    // contain it. A consumer thus gets the true name and a terminal shows only its escaped form.
    EXPECT_EQ(values["unitName"], "\x1b]2;owned");
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos) << "JSON escapes it";

    const CliRun shown = Cli({"info", mot});
    ASSERT_EQ(shown.code, 0);
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(shown.out.find('\x07'), std::string::npos);
    // The expected text holds a backslash, x, 1 and B as four visible characters, in place of the
    // one control byte.
    EXPECT_TRUE(Contains(shown.out, "Unit name:       \\x1B]2;owned\n")) << shown.out;
    // A file name is shown escaped too (Windows allows no such name: ask for a missing one).
    const CliRun missing = Cli({"info", Path("gone\x1b[2J.mot")});
    EXPECT_EQ(missing.code, 3);
    EXPECT_EQ(missing.err.find('\x1b'), std::string::npos) << missing.err;
    EXPECT_TRUE(Contains(missing.err, "gone\\x1B[2J.mot")) << missing.err;
}

std::string WithBareLineFeeds(std::string text) {
    // std::remove only moves the kept characters forward and returns their new end; erase then
    // cuts off the leftover tail. The text was passed by value, so the caller's copy keeps its CR
    // LF line ends.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Kind 5 text placed past the image's last byte, so none of it is placed.
std::string Kind5PastTheImage() {
    return std::string(kHeaderLine) + TextRecords(0x70000, "JQ-Z4077 UNIT = MECHA-CONTROL VERSION = 1.23    ") +
           kEndLine;
}

TEST_F(CliTest, RefusedFilesAreExplainedWithTheFileTheLineAndTheCause) {
    struct Case {
        const char* name;
        // The expected lines write @ where the file's path belongs, since the folder differs from
        // run to run.
        std::string content;  // empty: no file at all
        // Standard error's lines after the file's path (the first) or after "fwload-cli: " and the path.
        std::vector<std::string> lines;
    };
    // The system's own words for a missing file.
#ifdef _WIN32
    const char* missing = ": File not found (error 2)";
#else
    const char* missing = ": No such file or directory";
#endif
    const std::string records = TextRecords(0x100, "JQ-Z4077 UNIT = MECHA-CONTROL VERSION = 1.23    ");
    const Case cases[] = {
        {"missing.mot", "", {"File_Open Error: File Open failed!!", std::string("fwload-cli: @") + missing}},
        {"unknown.mot", std::string(kHeaderLine) + TextRecords(0x100, std::string(48, 'q')) + kEndLine,
         {"fwload-cli: @: the image is not recognised (no scanner family, or no unit named)"}},
        {"past_the_image.mot", Kind5PastTheImage(),
         {"fwload-cli: @: the image is not recognised (no scanner family, or no unit named); the data record on "
          "line 2 at 0x70000 reaches past the image's 0x70000 bytes and was left out, as were 2 more"}},
        {"bare_lf.mot", WithBareLineFeeds(Kind5Text()),
         {"@:1: Length Code is bad value! (the line ends in a bare LF; the loader reads CR LF lines, and "
          "fwload-cli convert writes them)"}},
        {"s5.mot", std::string(kHeaderLine) + records + "S5030001FB\r\n" + kEndLine,
         {"@:5: Address Type Code is bad value! (an S5 record; the loader reads S0 headers, S1, S2 and S3 data "
          "and S7, S8 and S9 end records only)"}},
        {"empty.mot", "", {"@: Short of Memory!! (the file is empty)"}},
        {"no_end.mot", std::string(kHeaderLine) + records,
         {"@:4: The file ends before its end record! (no end record (S7, S8 or S9) came before the end of the "
          "file)"}},
        {"blank_line.mot", std::string(kHeaderLine) + "\r\n" + records + kEndLine,
         {"@:2: First Char is not 'S'! (the line is empty; every line up to the end record is an S record)"}},
        {"sum_taken.mot", std::string(kHeaderLine) + records + DataLine(2, 0x6FFFF, {0}) + kEndLine,
         {"@: Valid code exists in SUM address !! (the sum byte's place 0x6FFFF already holds code; a .mot file "
          "leaves it 0xFF for the sum)"}},
    };
    for (const Case& c : cases) {
        // A missing file and an empty one both have no content in the table, so the name decides.
        // The empty one must really be written, because it is refused with a different message.
        const bool absent = std::string(c.name) == "missing.mot";
        const std::string path = absent ? Path(c.name) : Write(c.name, c.content);
        const CliRun run = Cli({"info", path});
        EXPECT_EQ(run.code, 3) << c.name;
        EXPECT_TRUE(run.out.empty()) << c.name;
        std::string expected;
        // Each line is taken as a copy because replace changes it in place, and the table is
        // const. Only the first @ of a line is replaced.
        for (std::string line : c.lines) {
            const size_t at = line.find('@');
            expected += (at == std::string::npos ? line : line.replace(at, 1, path)) + "\n";
        }
        // The whole of standard error is compared, so an extra line or a changed order fails as
        // well.
        EXPECT_EQ(run.err, expected) << c.name;
        const CliRun json = Cli({"info", path, "--json"});
        EXPECT_EQ(nlohmann::json::parse(json.out)["code"], 3) << c.name;
    }
}

TEST_F(CliTest, ARefusedLineIsOneJsonEventWithItsFileLineAndCause) {
    const std::string path = Write("bare_lf.mot", WithBareLineFeeds(Kind5Text()));
    const CliRun run = Cli({"info", path, "--json"});
    EXPECT_EQ(run.code, 3);
    const auto events = JsonLines(run.err);
    // The indexing below needs this one event, so a different count ends the test here. A repeated
    // report of the same refusal would show up as a second event.
    ASSERT_EQ(events.size(), 1u) << run.err;
    EXPECT_EQ(events[0]["event"], "message");
    EXPECT_EQ(events[0]["caption"], "LineRead Error");
    EXPECT_EQ(events[0]["text"], "Length Code is bad value!");
    EXPECT_EQ(events[0]["file"], path);
    EXPECT_EQ(events[0]["line"], 1);
    EXPECT_TRUE(Contains(events[0]["reason"].get<std::string>(), "bare LF")) << run.err;
    // The error object: the plain explanation, the loader's own message beside it, the cause and the place.
    const auto error = nlohmann::json::parse(run.out);
    // The loader's message joins the caption and the text of the event, with a colon and a blank
    // between them.
    EXPECT_EQ(error["message"], "LineRead Error: Length Code is bad value!");
    EXPECT_EQ(error["reason"], events[0]["reason"]);
    EXPECT_EQ(error["file"], path);
    EXPECT_EQ(error["line"], 1);
    // The explanation puts path, line and reason together in the form path:1: reason, so it can be
    // read without the other fields.
    EXPECT_EQ(error["error"], path + ":1: " + events[0]["reason"].get<std::string>());
}

// The round trip compares what info reports for the source and for the converted file, and then
// lets verify judge the result. With --strict a single warning would make that last step fail.
TEST_F(CliTest, ConvertWritesASumFileThatLoadsBackTheSame) {
    const std::string mot = Write("k4.mot", Kind4Text());
    const std::string sum = Path("k4.sum");
    const CliRun convert = Cli({"convert", mot, sum});
    ASSERT_EQ(convert.code, 0) << convert.err;
    const CliRun before = Cli({"info", mot, "--json"});
    const CliRun after = Cli({"info", sum, "--json"});
    ASSERT_EQ(after.code, 0) << after.err;
    auto a = nlohmann::json::parse(before.out)["file"], b = nlohmann::json::parse(after.out)["file"];
    // The path and the digest belong to the file and not to the image, so they differ between the
    // two files even when the conversion is right.
    for (const char* key : {"path", "sha256", "highestAddress"}) {  // the .sum file holds the sum byte as a record of its own
        a.erase(key);
        b.erase(key);
    }
    EXPECT_EQ(a, b);
    const CliRun verify = Cli({"verify", sum, "--strict"});
    EXPECT_EQ(verify.code, 0) << verify.out;
    EXPECT_TRUE(Contains(verify.out, "accepted by Open File, 0 warnings"));

    // "-": the same text on standard output.
    const CliRun piped = Cli({"convert", mot, "-"});
    ASSERT_EQ(piped.code, 0) << piped.err;
    // Read opens the file in binary, so this also compares the line ends.
    EXPECT_EQ(piped.out, Read("k4.sum"));
}

TEST_F(CliTest, ConvertWarnsOfWhatTheSumFileWouldHide) {
    // A source with a damaged line: the .sum file is written, but not silently.
    const std::string bad = Write("bad.mot", Kind5WithBadChecksum());
    // The warning has to come from the conversion itself: the damaged line is in the source, and
    // the exit code stays 0, so a caller sees the trouble only on standard error.
    const CliRun damaged = Cli({"convert", bad, Path("bad.sum")});
    EXPECT_EQ(damaged.code, 0);
    EXPECT_TRUE(Contains(damaged.err, bad + ":5: warning: S-record checksum")) << damaged.err;

    // A kind 1 image placed low: its range ends below the sum byte at 0x1FFFF.
    const std::string kind1 = std::string(kHeaderLine) + TextRecords(0x100, "JQ-ZT31 VERSION = 1.00  ") +
                              TextRecords(0x4000, "JQ-ZT31 xx VERSION = 11.00      ") + kEndLine;
    // The second text is 32 bytes from 0x4000, so the image's range ends at 0x401F, far below
    // 0x1FFFF. A .sum file covering that range alone cannot carry the sum byte, and the warning
    // says so.
    const std::string low = Write("low.mot", kind1);
    const CliRun outside = Cli({"convert", low, Path("low.sum")});
    EXPECT_EQ(outside.code, 0) << outside.err;
    EXPECT_TRUE(Contains(outside.err, "leaves out the sum byte at 0x01FFFF")) << outside.err;
    // A kind 4 image's range holds its sum byte: nothing to say.
    EXPECT_FALSE(Contains(Cli({"convert", Write("k4.mot", Kind4Text()), Path("k4.sum")}).err, "warning"));
}

TEST_F(CliTest, VerifyWarnsOfWhatTheLoaderLetsPassWithLineNumbers) {
    std::string badChecksum = DataLine(2, 0x2000, Bytes("abcd"));
    // The line ends in CR LF, so the third character from the end is the checksum's last digit.
    // Swapping 0 for 1, and anything else for 0, makes sure that the digit really changes.
    char& digit = badChecksum[badChecksum.size() - 3];  // the checksum's last digit
    digit = digit == '0' ? '1' : '0';
    std::string notHex = DataLine(2, 0x3000, Bytes("efgh"));
    // An S2 line has two characters of type, two of length and six of address, so index 10 is the
    // first data digit. It turns the 6 of 0x65, the letter e, into G. The warning counts from 1
    // and calls it character 11.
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
    EXPECT_EQ(Cli({"verify", mot, "--strict"}).code, 3);

    const CliRun json = Cli({"verify", mot, "--json"});
    const auto report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["accepted"], true);
    ASSERT_EQ(report["warnings"].size(), 5u);
    // Index 4 is the last warning, so this also checks that the list follows the order of the
    // lines.
    EXPECT_EQ(report["warnings"][4]["line"], 9);
    EXPECT_EQ(report["warnings"][4]["text"], "text after the end record is not read");

    const CliRun refused = Cli({"verify", Write("bad.mot", "S00600004844521B\n")});
    EXPECT_EQ(refused.code, 3);
    // The verdict is the result that verify was asked for, so even a refusal is looked for on
    // standard output.
    EXPECT_TRUE(Contains(refused.out, "refused by Open File"));
}

TEST_F(CliTest, VerifyChecksTheSumByteOfASumFile) {
    std::vector<uint8_t> last(16, 0xFF);
    // The record starts at 0x1FFF0, so index 15 lands on 0x1FFFF. The other 15 bytes keep the
    // blank value 0xFF.
    last[15] = 0x00;  // the sum byte at 0x1FFFF, which the bytes before it do not give
    // Unlike a .mot file, whose sum byte is worked out on loading, this file brings its own as
    // data. That lets verify compare it with the sum of the other bytes.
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

TEST_F(CliTest, AWriteErrorOnStandardOutputIsAFailure) {
    // A stream whose every write fails, as a full disk or a closed pipe.
    struct FullBuffer : std::streambuf {
        // A stream can write single characters through overflow and blocks through xsputn, so both
        // have to fail. End of file from the one and a count of 0 from the other mark the stream
        // as bad.
        int overflow(int) override { return traits_type::eof(); }
        std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    } full;
    std::ostream out(&full);
    std::ostringstream err;
    const int code = RunCli({"info", Write("k5.mot", Kind5Text())}, out, err, false, platform_);
    // The image itself loads well, so code 1 comes from the lost output alone. The message goes to
    // standard error, the stream that still works.
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(Contains(err.str(), "standard output")) << err.str();
}

TEST_F(CliTest, Sha256OfKnownTexts) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Each text is hashed twice, once in a single call and once in pieces, and both must give the
    // published digest. For the empty text the loop below never runs, so Hex is also checked on an
    // object that was given no data.
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
        EXPECT_EQ(Sha256Hex(bytes, c.text.size()), c.digest) << c.text.size();
        // The same bytes a piece at a time, pieces of 1, 4, 13, 40... straddling the 64-byte blocks.
        Sha256 hash;
        // The position moves on by the old piece before the piece grows; in the other order bytes
        // would be skipped. The min trims the last piece to what is left, so the read stays inside
        // the text.
        for (size_t at = 0, piece = 1; at < c.text.size(); at += piece, piece = piece * 3 + 1)
            hash.Add(bytes + at, std::min(piece, c.text.size() - at));
        EXPECT_EQ(hash.Hex(), c.digest) << c.text.size();
    }
}

TEST_F(CliTest, AboutShowsWhatTheBoxShows) {
    const std::string config = Write("scanner.conf", "");
    const CliRun scsi = Cli({"about", Write("k5.mot", Kind5Text()), "--scsi", "--simulate", config});
    ASSERT_EQ(scsi.code, 0) << scsi.err;
    EXPECT_TRUE(Contains(scsi.out, "Version Number :                 4.16\n")) << scsi.out;
    EXPECT_TRUE(Contains(scsi.out, "Scanner Name :                   JQ-Z4077\n"));
    // The two blanks after the name are part of the value: an INQUIRY vendor field is eight
    // characters wide, and the text output keeps its padding.
    EXPECT_TRUE(Contains(scsi.out, "Vendor ID :                      Q.L.Z.  \n"));
    EXPECT_TRUE(Contains(scsi.out, "Current SCSI Target ID :         #0\n"));

    // The box cuts a port name to seven characters; the command line does not.
    const CliRun serial = Cli({"about", "--serial", "/dev/ttyUSB12", "--simulate", config});
    ASSERT_EQ(serial.code, 0) << serial.err;
    // This run names no image file, so the line for the scanner name shows the placeholder, while
    // the product still comes from the simulated scanner.
    EXPECT_TRUE(Contains(serial.out, "Scanner Name :                   Not Open File !\n"));
    EXPECT_TRUE(Contains(serial.out, "Products ID :                    JQ-ZP962\n"));
    EXPECT_TRUE(Contains(serial.out, "Serial port ID :                 /dev/ttyUSB12\n")) << serial.out;

    // With no adapters the page is still printed, with a placeholder for the vendor, and the error
    // goes to standard error. Code 4 lets a script notice this without reading the text.
    const CliRun none = Cli({"about", "--scsi", "--simulate", Write("none.conf", "adapters = 0\n")});
    EXPECT_EQ(none.code, 4);
    EXPECT_TRUE(Contains(none.out, "Vendor ID :                      No device !\n"));
    EXPECT_TRUE(Contains(none.err, "Scanner Error: No Target Device !!\n"));

    // What the scanner does not report is null, not the box's placeholder.
    const CliRun json = Cli({"about", "--scsi", "--simulate", config, "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    const auto about = nlohmann::json::parse(json.out);
    // No image was named in this run, so the file is null, where the text form would print "Not
    // Open File !".
    EXPECT_TRUE(about["file"].is_null());
    // The INQUIRY field without the blanks that pad it.
    EXPECT_EQ(about["device"]["product"], "JQ-Z4077 nfb");
    EXPECT_EQ(about["versions"]["mechaUnit"], "P200");
}

TEST_F(CliTest, AboutAndSendRefuseToGuessAmongSeveralScanners) {
    // Devices are written as adapter and target, so these scanners sit on different adapters.
    // Naming 1:3 below must therefore give host ID 1 as well as the other product.
    const std::string two = Write("two.conf",
                                  "adapters = 2\n"
                                  "device = 0:2 product=\"JQ-Z4077 nfb\"\n"
                                  "device = 1:3 product=\"JQ-Z4077 b\"\n");
    const CliRun about = Cli({"about", "--scsi", "--simulate", two});
    // Several scanners give code 5, apart from the 4 for none. The message lists the candidates in
    // the form that --device takes, so one can be copied from it.
    EXPECT_EQ(about.code, 5);
    EXPECT_TRUE(Contains(about.err, "2 scanners answer; name one with --device:")) << about.err;
    EXPECT_TRUE(Contains(about.err, "  0:2  Q.L.Z.    JQ-Z4077 nfb      1.00\n")) << about.err;
    EXPECT_TRUE(Contains(about.err, "  1:3  Q.L.Z.    JQ-Z4077 b        1.00\n")) << about.err;

    const CliRun named = Cli({"about", "--scsi", "--device", "1:3", "--simulate", two});
    ASSERT_EQ(named.code, 0) << named.err;
    EXPECT_TRUE(Contains(named.out, "Products ID :                    JQ-Z4077 b      \n")) << named.out;
    EXPECT_TRUE(Contains(named.out, "Current SCSI Host ID :           #1\n")) << named.out;
}

TEST_F(CliTest, ListShowsEveryDeviceAndMarksTheScannerADownloadWouldUse) {
    // The first device has type 0, a disk, and must be listed but not chosen. The second sets no
    // type and shows up as 6, the SCSI type for scanners, so it is the only candidate and gets the
    // star.
    const std::string config = Write("two.conf",
                                     "adapters = 2\n"
                                     "device = 0:1 type=0 vendor=DISKCO product=BIGDISK\n"
                                     "device = 1:3 product=\"JQ-Z4077 b\"\n");
    const CliRun run = Cli({"list", "--simulate", config});
    ASSERT_EQ(run.code, 0) << run.err;
    // The whole table is compared, so a change to a column width or to the closing legend has to
    // be made here too. A simulated device has no node, shown as a dash here and as null in the
    // JSON.
    EXPECT_EQ(run.out,
              "  A:T  NODE        TYPE  VENDOR    PRODUCT           REV\n"
              "  0:1  -              0  DISKCO    BIGDISK           1.00\n"
              "* 1:3  -              6  Q.L.Z.    JQ-Z4077 b        1.00\n"
              "* the scanner a download uses\n");

    const CliRun json = Cli({"list", "--simulate", config, "--json"});
    const auto listed = nlohmann::json::parse(json.out);
    EXPECT_EQ(listed["used"], "1:3");
    ASSERT_EQ(listed["devices"].size(), 2u);
    EXPECT_EQ(listed["devices"][0]["scanner"], false);
    EXPECT_TRUE(listed["devices"][0]["node"].is_null());
    EXPECT_EQ(listed["devices"][1]["used"], true);

    // With two candidates neither may be marked. The search for a star and a blank covers the
    // legend as well, which must disappear along with the marks.
    const CliRun two = Cli({"list", "--simulate",
                            Write("two_scanners.conf", "adapters = 1\ndevice = 0:0\ndevice = 0:4\n")});
    EXPECT_TRUE(Contains(two.out, "2 scanners: send and about need --device\n")) << two.out;
    EXPECT_EQ(two.out.find("* "), std::string::npos) << "none is used without --device";

    // A configuration that cannot be read is a file error, not "no scanner".
    const CliRun missing = Cli({"list", "--simulate", Path("missing.conf")});
    EXPECT_EQ(missing.code, 3);
    EXPECT_TRUE(Contains(missing.err, "missing.conf")) << missing.err;

    // Without --simulate the run uses the fixture's loader, which reports that there is no
    // library. That is code 4, a device problem, while the unreadable configuration above is code
    // 3.
    const CliRun noManager = Cli({"list"});
    EXPECT_EQ(noManager.code, 4);
    EXPECT_TRUE(Contains(noManager.err, "Source Message: Load Library error !!\n")) << noManager.err;
}

}  // namespace
}  // namespace fw
