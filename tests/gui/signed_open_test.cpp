// Open File with [Security] RequireSignature=ON in ZTFWLD.INI: a file no trusted
// signer signed is refused with its box, a signed one loads and goes out whole,
// and the About box names its signer; without the setting nothing changes
// (Windows, under Wine; the signer and the signature are made by the host's openssl).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/aspi_override.h"
#include "driver/host_files.h"
#include "driver/program.h"
#include "driver/sample_files.h"
#include "res/resource.h"

namespace fw::gui {
namespace {

// The last byte of the 0x70000-byte image, so kSumAddress + 1 is the image's whole length, as
// S2Text and Loaded use it.
constexpr uint32_t kSumAddress = 0x6FFFF;
constexpr const char* kRequired = "[Security]\r\nRequireSignature=ON\r\n";

// A kind-5 image whose every 8192-byte block starts with bytes of its own.
std::vector<uint8_t> Kind5() {
    std::vector<uint8_t> bytes(0x70000, 0xFF);
    // 0x70000 / 0x2000 gives 56 blocks, 0 to 55, the last starting at 0x6E000. The first byte
    // steps by 3 per block, from 0 to 165, so no two blocks start alike and a misplaced one shows
    // in the comparison.
    for (uint32_t block = 0; block * 0x2000 < kSumAddress; ++block)
        for (uint32_t i = 0; i < 16; ++i) bytes[block * 0x2000 + i] = static_cast<uint8_t>(block * 3 + i);
    const std::string marks = "JQ-Z4077 UNIT = MECHA-CONTROL VERSION = 1.23";
    // 0x40 lies past the 16 bytes that mark block 0, so neither overwrites the other.
    std::copy(marks.begin(), marks.end(), bytes.begin() + 0x40);
    return bytes;
}

// Bytes 0 .. the sum address as Open File leaves them, the sum byte placed.
std::string Loaded(const std::vector<uint8_t>& image) {
    std::string out(image.begin(), image.begin() + kSumAddress + 1);
    unsigned sum = 0;
    // The sum position still holds its blank 0xFF here and is counted: if the other bytes sum to
    // 0x10 in the low byte, the byte placed is 0x0F.
    for (char c : out) sum += static_cast<unsigned char>(c);
    out.back() = static_cast<char>(sum & 0xFF);
    return out;
}

// The machine-wide trust folder, %PROGRAMDATA%\fwload\trusted, holding the
// test's signer while the test runs.
class TrustedSigner {
public:
    explicit TrustedSigner(const std::string& certificate) {
        const char* data = std::getenv("PROGRAMDATA");
        folder_ = std::string(data ? data : "C:\\ProgramData") + "\\fwload";
        // The results go unchecked because a folder may already exist; one that could not be made
        // shows when the copy below fails.
        CreateDirectoryA(folder_.c_str(), nullptr);
        CreateDirectoryA((folder_ + "\\trusted").c_str(), nullptr);
        file_ = folder_ + "\\trusted\\gui-test-signer.pem";
        // FALSE lets the copy replace a certificate left by an earlier run.
        if (!CopyFileA(certificate.c_str(), file_.c_str(), FALSE)) ADD_FAILURE() << "cannot copy to " << file_;
    }
    ~TrustedSigner() {
        // The file goes first and the folders from the inside out, since RemoveDirectoryA takes
        // only an empty folder; one that holds anything else stays.
        DeleteFileA(file_.c_str());
        RemoveDirectoryA((folder_ + "\\trusted").c_str());
        RemoveDirectoryA(folder_.c_str());
    }

private:
    std::string folder_, file_;
};

class SignedOpen : public ::testing::Test {
protected:
    void SetUp() override {
        // Both files hold the same bytes, so only the signature beside signed.mot can make the
        // program treat them differently.
        WriteText(folder_.File("signed.mot"), S2Text(image_, kSumAddress + 1));
        WriteText(folder_.File("unsigned.mot"), S2Text(image_, kSumAddress + 1));
        WriteText(folder_.File("scsi.conf"),
                  "device = 0:0 type=0x06 vendor=\"Q.L.Z.  \" product=\"JQ-Z4077 nfb\"\ncommit_delay_ms = 100\n");
        // Each test gets a fresh key and self-signed certificate. With -binary the signature
        // covers the file's exact bytes, without line-end conversion. The steps are chained and
        // their output is dropped, so the check for the .p7s file below stands for all of them.
        RunHostCommand("cd " + folder_.unix +
                           " && openssl req -x509 -newkey rsa:2048 -nodes -keyout signer.key -out signer.pem -days 30"
                           " -subj '/CN=GUI Test Signer/O=Test Maker' -addext keyUsage=critical,digitalSignature"
                           " >/dev/null 2>&1"
                           " && openssl cms -sign -binary -in signed.mot -signer signer.pem -inkey signer.key"
                           " -outform DER -out signed.mot.p7s 2>/dev/null",
                       folder_);
        ASSERT_TRUE(Exists(folder_.File("signed.mot.p7s"))) << "openssl made no signature in " << folder_.unix;
    }

    Program Start(const std::optional<std::string>& settings) const {
        return Program::Start({.settings = settings,
                               .environment = {{"FWSIM_CONFIG", folder_.File("scsi.conf")},
                                               {"FWSIM_RECORD", folder_.File("scsi")}}});
    }

    // Returns without waiting for the command to end, because a refused file first puts up a
    // message box that the caller must answer.
    static void Open(const Program& app, const std::string& path) {
        app.Click(IDC_OPEN_FILE);
        app.WaitFileDialog().Choose(path);
    }

    // Members are built before SetUp and outlive the test body, so the load order and the folder
    // stay in place until the program object is gone.
    ScopedAspiLoadOrder loadOrder_{"native"};
    HostFolder folder_{"fw-signed", "open", HostFolder::AtEnd::Remove};
    std::vector<uint8_t> image_ = Kind5();
};

TEST_F(SignedOpen, WithTheSettingAnUnsignedFileIsRefusedAndASignedOneGoesOutWhole) {
    // Declared before app, so the certificate is removed only after app is destroyed.
    TrustedSigner trusted(folder_.File("signer.pem"));
    auto app = Start(kRequired);

    Open(app, folder_.File("unsigned.mot"));
    MessageDialog box = app.WaitMessageBox();
    EXPECT_EQ(box.caption, "File_Open Error");
    // Only the start of the text is compared; whatever follows "not signed" is left open.
    EXPECT_EQ(box.text.rfind("This file is not signed by a trusted signer !\nnot signed", 0), 0u) << box.text;
    box.Ok();
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_RESULT), "Failed.");
    EXPECT_FALSE(app.Enabled(IDC_TRANSFER_FILE));

    Open(app, folder_.File("signed.mot"));
    app.WaitCommandEnd();
    ASSERT_EQ(app.Text(IDC_RESULT).rfind("Completed.\nSUM VALUE = ", 0), 0u) << app.Text(IDC_RESULT);
    ASSERT_TRUE(app.Enabled(IDC_TRANSFER_FILE));
    app.Click(IDC_TRANSFER_FILE);
    app.WaitText(IDC_RESULT, "Completed.");
    app.WaitCommandEnd();
    const std::optional<std::string> stored = ReadWhole(folder_.File("scsi\\scsi_firmware_id0.bin"));
    ASSERT_TRUE(stored) << "nothing stored";
    // Compared inside EXPECT_TRUE so that a mismatch does not print 458752 bytes twice.
    EXPECT_TRUE(*stored == Loaded(image_)) << "the stored firmware differs from the image";

    app.Click(IDC_ABOUT);
    Dialog about = app.WaitDialog("About");
    EXPECT_TRUE(about.Visible(IDC_ABOUT_SIGNER));
    // The name has the parts of the -subj argument in SetUp, in the same order.
    EXPECT_EQ(about.Text(IDC_ABOUT_SIGNER), "Signed by : CN=GUI Test Signer, O=Test Maker");
    about.Click(IDOK);
    about.WaitClosed();
}

// No TrustedSigner here: the file loads with neither a signature nor the test's certificate in the
// trust folder.
TEST_F(SignedOpen, WithoutTheSettingAnUnsignedFileLoadsAsAlways) {
    auto app = Start(std::nullopt);
    Open(app, folder_.File("unsigned.mot"));
    app.WaitCommandEnd();
    EXPECT_EQ(app.Text(IDC_RESULT).rfind("Completed.\nSUM VALUE = ", 0), 0u) << app.Text(IDC_RESULT);
    EXPECT_TRUE(app.Enabled(IDC_TRANSFER_FILE));
    app.Click(IDC_ABOUT);
    Dialog about = app.WaitDialog("About");
    EXPECT_FALSE(about.Visible(IDC_ABOUT_SIGNER));
    about.Click(IDOK);
    about.WaitClosed();
}

}  // namespace
}  // namespace fw::gui
