// The simulated scanner's WNASPI32.DLL loads, answers the support call and an INQUIRY, and records (Windows, run under Wine).
//
// The DLL is taken from FWSIM_DLL when set, otherwise from <build>/sim/WNASPI32.DLL
// beside this program's tests folder. Build the wnaspi32 target first; under Wine
// run with WINEDLLOVERRIDES=wnaspi32=n so that Wine's own wnaspi32 stays out.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "scsi/aspi.h"

namespace fw {
namespace {

// Loads the simulated scanner's DLL as an ASPI application would, sends it two INQUIRY requests
// and reads back the record it wrote. The configuration file and the environment variables naming
// it and the record folder are in place before the load. Requests complete on another thread, so
// the test polls SRB_Status after each send and looks at the data only afterwards. The first
// request goes to the configured device, the second to a target that has none.
std::filesystem::path DllPath() {
    char value[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("FWSIM_DLL", value, sizeof value);
    // The call returns 0 for an unset variable and the size needed when the buffer is too small,
    // so both cases fall through to the default path.
    if (n > 0 && n < sizeof value) return value;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    // The first parent_path drops the program's name and the second its folder, so
    // <build>/tests/x.exe leads to <build>/sim/WNASPI32.DLL.
    return std::filesystem::path(self).parent_path().parent_path() / "sim" / "WNASPI32.DLL";
}

using SupportInfoFn = DWORD(__cdecl*)();
using SendCommandFn = DWORD(__cdecl*)(void*);

TEST(AspiDll, LoadsAndAnswersAsTheConfiguredScanner) {
    std::filesystem::path dll = DllPath();
    ASSERT_TRUE(std::filesystem::exists(dll)) << "build the wnaspi32 target first: " << dll.string();

    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("fwsim-dll-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::path config = folder / "scanner.conf";
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // the DLL is loaded.
    std::ofstream(config) << "adapters = 2\n"
                             "device = 1:4 vendor=\"TORVANEX\" product=\"JQ-ZT96 n\" revision=\"3.10\"\n"
                             "completion_delay_ms = 50\n";
    SetEnvironmentVariableA("FWSIM_CONFIG", config.string().c_str());
    SetEnvironmentVariableA("FWSIM_RECORD", (folder / "record").string().c_str());

    HMODULE module = LoadLibraryA(dll.string().c_str());
    ASSERT_NE(module, nullptr) << "LoadLibrary error " << GetLastError();
    // Wine answers a load of any wnaspi32 with its own unless told otherwise.
    char loaded[MAX_PATH] = {};
    GetModuleFileNameA(module, loaded, sizeof loaded);
    // Compares the files themselves, so differences in letter case or slashes between the two
    // paths do not matter.
    ASSERT_TRUE(std::filesystem::equivalent(loaded, dll))
        << "got " << loaded << "; under Wine run with WINEDLLOVERRIDES=wnaspi32=n";
    auto support = reinterpret_cast<SupportInfoFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetASPI32SupportInfo")));
    auto send = reinterpret_cast<SendCommandFn>(reinterpret_cast<void*>(GetProcAddress(module, "SendASPI32Command")));
    ASSERT_NE(support, nullptr);
    ASSERT_NE(send, nullptr);
    // The low byte is the number of adapters, 2 as configured, and the byte above it is the
    // status, 1 for SS_COMP.
    EXPECT_EQ(support(), 0x0102u);

    uint8_t data[96] = {};
    SRB_ExecSCSICmd srb;
    std::memset(&srb, 0, sizeof srb);
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = 1;
    srb.SRB_Target = 4;
    srb.SRB_Flags = SRB_DIR_IN;
    srb.SRB_BufLen = sizeof data;
    srb.SRB_BufPointer = data;
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = 6;
    srb.CDBByte[0] = 0x12;
    // The allocation length 0x60 is 96, the size of the data buffer.
    srb.CDBByte[4] = 0x60;
    send(&srb);
    EXPECT_EQ(srb.SRB_Status, SS_PENDING);  // completes later, from the manager's own thread
    // srb and data are still in use by the DLL until the status leaves SS_PENDING, so neither may
    // be reused before then.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (srb.SRB_Status == SS_PENDING && std::chrono::steady_clock::now() < end) Sleep(1);
    EXPECT_EQ(srb.SRB_Status, SS_COMP);
    EXPECT_EQ(data[0], 0x06);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 8), "TORVANEX");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 16), 16), "JQ-ZT96 n       ");

    // The status still holds the first result; setting it back keeps the wait below from taking
    // that for the second one.
    srb.SRB_Status = SS_PENDING;
    srb.SRB_Target = 5;
    send(&srb);
    end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (srb.SRB_Status == SS_PENDING && std::chrono::steady_clock::now() < end) Sleep(1);
    EXPECT_EQ(srb.SRB_Status, SS_NO_DEVICE);

    // Read while the DLL is still loaded, so each line must reach the file without waiting for the
    // unload.
    std::ifstream lines(folder / "record" / "record.txt");
    std::string text((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("scsi 1:4 INQUIRY cdb=12 00 00 00 60 00 -> aspi=0x01 target=0x00"), std::string::npos) << text;
    EXPECT_NE(text.find("scsi 1:5 INQUIRY"), std::string::npos) << text;
    FreeLibrary(module);
}

}  // namespace
}  // namespace fw
