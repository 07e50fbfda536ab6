// The command line's usage texts and its table of exit codes (all platforms).
#include "cli/cli_args.h"

namespace fw {

const char* ExitCodeTable() {
    return "Exit codes:\n"
           "   0  success\n"
           "   1  the operation failed (the message says why)\n"
           "   2  bad usage; or send without --yes when standard input is not a terminal\n"
           "   3  the file cannot be read or is refused (also a file verify --strict warns\n"
           "      about, unless --force)\n"
           "   4  no scanner, no ASPI manager, or the serial port cannot be opened\n"
           "   5  several scanners answer and none was named with --device\n"
           "   6  the file does not suit the scanner's model or options\n"
           "   7  the scanner did not become ready\n"
           "   8  the transfer failed\n"
           "   9  the scanner did not answer in time\n"
           "  10  the scanner did not confirm storing the firmware\n"
           "  11  not verified (send --verify): no unit version changed, or none could be read\n"
           "  12  cancelled by the user\n";
}

std::string UsageText(CliCommand command) {
    const std::string common =
        "  --json             machine-readable output (errors: {\"error\": ..., \"code\": ...})\n"
        "  -v, -vv            tell more (-v: every SCSI command with its CDB, status and\n"
        "                     sense, every serial frame and reply; -vv: also the bytes)\n"
        "  -q                 only results and errors\n";
    const std::string link =
        "  --scsi             over SCSI\n"
        "  --device DEVICE    the scanner at ADAPTER:TARGET (as list shows them), or on\n"
        "                     Linux at /dev/sgN; needed when several scanners answer\n"
        "  --serial PORT      over the serial port PORT: on Windows COM1, COM2, ...;\n"
        "                     on Linux a device path such as /dev/ttyS0 (COM names are\n"
        "                     Windows names and are refused there)\n"
        "  --timeout SECONDS  how long each request may take (default 60)\n"
        "  --simulate CONFIG  talk to the simulated scanner configured by CONFIG\n"
        "  --record DIR       write the simulated scanner's record into DIR\n";
    switch (command) {
        case CliCommand::Info:
            return "usage: fwload-cli info FILE [--json] [--dump IMAGE.bin]\n"
                   "Loads FILE as Open File does and prints what it is: kind, target unit,\n"
                   "scanner and unit name, file version, address range, sum value and address,\n"
                   "and the file's SHA-256.\n"
                   "  --dump IMAGE.bin   also write the whole loaded image (0x70000 bytes)\n" +
                   common;
        case CliCommand::Convert:
            return "usage: fwload-cli convert FILE OUT.sum\n"
                   "       fwload-cli convert FILE -\n"
                   "Loads FILE and writes the image, sum byte included, as a .sum file\n"
                   "(Write File); '-' writes it to standard output. OUT.sum is replaced only\n"
                   "once it has been written whole. Warns of what verify --strict warns about,\n"
                   "and when the written range leaves out the sum byte.\n" +
                   common;
        case CliCommand::Verify:
            return "usage: fwload-cli verify FILE [--strict]\n"
                   "Tells whether Open File accepts FILE, and warns with line numbers of what\n"
                   "it lets pass: wrong S-record checksums, records beyond the image, digits\n"
                   "that are not hexadecimal, text after the end record, and a .sum file\n"
                   "whose sum byte does not match its bytes.\n"
                   "  --strict           fail (exit 3) when there is any warning\n" +
                   common;
        case CliCommand::Send:
            return "usage: fwload-cli send FILE --scsi [--device DEVICE] [--imprinter pre|post] [OPTIONS]\n"
                   "       fwload-cli send FILE --serial PORT [OPTIONS]\n"
                   "Loads FILE and sends it to the scanner as Transfer File does. Before the\n"
                   "first byte goes out it prints a summary (file, SHA-256, kind, unit,\n"
                   "version, sum byte; the scanner and, over SCSI, the unit versions it\n"
                   "reports now; the buffer or unit it will write to) and asks for a yes on a\n"
                   "terminal. Over SCSI it then waits until the scanner answers again and\n"
                   "prints its unit versions before -> after.\n" +
                   link +
                   "  --imprinter WHICH  pre (default) or post, for imprinter images\n"
                   "  -y, --yes          write without asking (needed when standard input is\n"
                   "                     not a terminal)\n"
                   "  --dry-run          find the scanner, test it ready, check model and options,\n"
                   "                     print the summary, and stop without writing\n"
                   "  --force            send a file that verify --strict warns about\n"
                   "  --verify           fail (exit 11) unless a unit version read after the\n"
                   "                     download differs from the one read before it. Verified\n"
                   "                     means: the scanner answered again and reports a changed\n"
                   "                     version. It does not mean that the scanner checked or\n"
                   "                     runs these very bytes (SCSI only)\n"
                   "  --wait-ready SECONDS  before the download, keep asking a scanner that is\n"
                   "                     becoming ready or busy, once a second, this long\n"
                   "                     (default 0: eleven quick attempts, as the dialog); after\n"
                   "                     it, how long to wait for the scanner to answer (default 120)\n"
                   "  --commit-timeout SECONDS  how long the final request may take (default 600)\n"
                   "  --history FILE     append the run to FILE instead of the default history\n"
                   "  --no-history       keep no history of this run\n" +
                   common + ExitCodeTable();
        case CliCommand::About:
            return "usage: fwload-cli about [FILE] (--scsi [--device DEVICE] | --serial PORT) [OPTIONS]\n"
                   "Prints what the About box shows: the program's version, what FILE (if\n"
                   "given) says about itself, and what the scanner reports over the link.\n" +
                   link + common;
        case CliCommand::List:
            return "usage: fwload-cli list [--simulate CONFIG [--record DIR]]\n"
                   "Lists the SCSI devices that answer INQUIRY on every adapter: adapter:target,\n"
                   "the /dev/sgN node on Linux, type, vendor, product and revision; '*' marks\n"
                   "the scanner a download would use.\n" +
                   common;
        case CliCommand::History:
            return "usage: fwload-cli history [--json] [--device DEVICE] [--history FILE]\n"
                   "Shows the downloads kept in the history file, oldest first: time (UTC),\n"
                   "host, device, file, version, result and the unit versions before -> after.\n"
                   "The file is $XDG_STATE_HOME/fwload/history.jsonl (~/.local/state/...) on\n"
                   "Linux and %LOCALAPPDATA%\\fwload\\history.jsonl on Windows; one JSON object\n"
                   "a line.\n"
                   "  --device DEVICE    only the runs on this device (ADAPTER:TARGET, node or port)\n" +
                   common;
        case CliCommand::Help:
            return "usage: fwload-cli help [COMMAND]\n";
        case CliCommand::None:
            break;
    }
    return std::string("usage: fwload-cli COMMAND [OPTIONS]\n"
                       "Loads firmware into document scanners, with the same checks and messages as\n"
                       "the dialog program.\n"
                       "Commands:\n"
                       "  info FILE          what a firmware file is\n"
                       "  convert FILE OUT   write the loaded image as a .sum file ('-': standard output)\n"
                       "  verify FILE        whether the file loads, and what it lets pass\n"
                       "  send FILE          send the firmware over --scsi or --serial PORT\n"
                       "  about              what the About box shows\n"
                       "  list               the SCSI devices on every adapter\n"
                       "  history            the downloads done so far\n"
                       "  help [COMMAND]     this text, or a command's\n"
                       "'fwload-cli help COMMAND' or 'fwload-cli COMMAND --help' tells more;\n"
                       "'fwload-cli --version' the program's version and build.\n") +
           ExitCodeTable();
}

}  // namespace fw
