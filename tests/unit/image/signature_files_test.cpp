// PEM armour, base64, the .jcat container and the signature policy (all platforms).
#include <gtest/gtest.h>

#include "image/jcat_file.h"
#include "image/pem_armour.h"
#include "image/signature.h"

namespace fw {
namespace {

// Checks each step from a signature file to a verdict: base64 text becomes bytes, PEM blocks
// become labelled bytes, a .jcat container gives up its PKCS#7 blobs, and a signature status ends
// in a refusal or a pass. The tables of cases stream their input into each failure, so a bad row
// is named and the others still run. Bytes turns expected text into the vector the decoders are
// compared with. The tests share no state and need no order.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Base64, DecodesPaddingAndRefusesWhatIsNoBase64) {
    struct Case {
        const char* text;
        bool ok;
        const char* bytes;
    } cases[] = {
        {"", true, ""},
        {"TWFu", true, "Man"},
        {"TWE=", true, "Ma"},
        {"TQ==", true, "M"},
        {"TW\r\nFu", true, "Man"},  // line ends and blanks between
        {"TWF", false, ""},         // a length that is no multiple of four
        {"TQ=a", false, ""},        // something after the padding
        {"T===", false, ""},        // one symbol carries no whole byte
        {"TW!u", false, ""},
        {"====", false, ""},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(DecodeBase64(c.text, out), c.ok) << c.text;
        // The output is compared only after a success; what a refusal leaves in it is not fixed
        // here.
        if (c.ok) {
            EXPECT_EQ(out, Bytes(c.bytes)) << c.text;
        }
    }
}

TEST(PemArmour, ReadsEveryWellFormedBlockAndSkipsTheRest) {
    const std::string text =
        "Bag Attributes: ignored\n"
        "-----BEGIN CERTIFICATE-----\nTWFu\n-----END CERTIFICATE-----\n"
        "-----BEGIN PKCS7-----\nTWE=\n-----END CMS-----\n"          // END of another label
        "-----BEGIN CMS-----\nTW!u\n-----END CMS-----\n"            // not base64
        "-----BEGIN PKCS7-----\r\nTQ==\r\n-----END PKCS7-----\r\n"  // CRLF lines
        "-----BEGIN CERTIFICATE-----\nTWFu\n";                      // no END line
    // Five BEGIN lines give two blocks, in file order. The reader has to go on after a block it
    // drops, because the CRLF block follows two such blocks.
    const auto blocks = ReadPemBlocks(text);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].label, "CERTIFICATE");
    EXPECT_EQ(blocks[0].der, Bytes("Man"));
    EXPECT_EQ(blocks[1].label, "PKCS7");
    EXPECT_EQ(blocks[1].der, Bytes("M"));
    EXPECT_TRUE(LooksLikePem(Bytes("\n\n-----BEGIN PKCS7-----")));
    // Blank lines may come before the marker, other bytes may not.
    EXPECT_FALSE(LooksLikePem(Bytes("\x30\x82-----BEGIN ")));
}

TEST(JcatFile, TakesThePkcs7BlobsOfTheFilesItem) {
    // The last part of "fw/unit.mot" matches unit.mot. Of its three blobs only the one whose Kind
    // is the number 3 counts; the string "3" does not.
    const std::string json = R"({"JcatVersionMajor":0,"JcatVersionMinor":1,"Items":[
        {"Id":"other.mot","Blobs":[{"Kind":3,"Data":"OTHER"}]},
        {"Id":"fw/unit.mot","Blobs":[{"Kind":1,"Data":"SHA256"},{"Kind":3,"Data":"MINE"},{"Kind":"3","Data":"X"}]}]})";
    std::vector<std::string> pems;
    std::string error;
    ASSERT_TRUE(ReadJcatSignatures(json, "unit.mot", pems, error)) << error;
    EXPECT_EQ(pems, std::vector<std::string>{"MINE"});

    // One item: taken whatever its Id (jcat-tool names it by the path it was given).
    ASSERT_TRUE(ReadJcatSignatures(R"({"JcatVersionMajor":0,"Items":[{"Id":"x","Blobs":[{"Kind":3,"Data":"P"}]}]})",
                                   "unit.mot", pems, error));
    // pems held "MINE" before this call, so the reader must replace the list, not add to it.
    EXPECT_EQ(pems, std::vector<std::string>{"P"});

    struct Refused {
        const char* json;
        const char* why;
    } refused[] = {
        {"not json", "not a JCat file"},
        {R"({"Items":[]})", "not a JCat file"},
        {R"({"JcatVersionMajor":0,"Items":[]})", "holds no items"},
        {R"({"JcatVersionMajor":0,"Items":[{"Id":"a"},{"Id":"b"}]})", "no item for unit.mot"},
        {R"({"JcatVersionMajor":0,"Items":[{"Id":"unit.mot","Blobs":[{"Kind":1,"Data":"ab"}]}]})", "no PKCS#7"},
    };
    // Without a major version the file is no JCat file at all; with one, the same empty list gets
    // its own message. Two items end the exception for a single item, so one Id must match.
    for (const Refused& r : refused) {
        EXPECT_FALSE(ReadJcatSignatures(r.json, "unit.mot", pems, error)) << r.json;
        EXPECT_NE(error.find(r.why), std::string::npos) << r.json << ": " << error;
    }
}

TEST(SignaturePolicy, APresentSignatureMustVerifyAndRequiredOnesMustBePresent) {
    using S = SignatureStatus;
    struct Case {
        S status;
        // The columns differ only for Unsigned: requiring signatures changes nothing for one that
        // is present.
        bool refusedFreely, refusedWhenRequired;
    } cases[] = {
        {S::Verified, false, false},  {S::Unsigned, false, true},    {S::Bad, true, true},
        {S::Untrusted, true, true},   {S::Expired, true, true},      {S::NotYetValid, true, true},
        {S::WrongUsage, true, true},  {S::Unsupported, true, true},
    };
    for (const Case& c : cases) {
        SignatureCheck check;
        check.status = c.status;
        EXPECT_EQ(SignatureRefuses(check, false), c.refusedFreely) << SignatureStatusName(c.status);
        EXPECT_EQ(SignatureRefuses(check, true), c.refusedWhenRequired) << SignatureStatusName(c.status);
    }
    // Case and surrounding blanks do not matter, but the whole word does: "onn" below is off.
    for (const char* on : {"ON", "on", " 1 ", "Yes", "true\r"}) EXPECT_TRUE(SettingIsOn(on)) << on;
    for (const char* off : {"", "OFF", "0", "no", "onn"}) EXPECT_FALSE(SettingIsOn(off)) << off;
}

}  // namespace
}  // namespace fw
