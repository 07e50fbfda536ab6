// libFuzzer target: what the loader reads of a signature file itself — PEM
// armour and base64, the .jcat container (gzip, then its JSON), and the
// detached CMS signature handed to the verifier with no trusted signer (native, clang).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/jcat_file.h"
#include "image/pem_armour.h"
#include "image/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    const std::string text(bytes.begin(), bytes.end());
    switch (data[0] % 4) {
        case 0: {
            for (const auto& block : fw::ReadPemBlocks(text))
                if (block.der.empty()) __builtin_trap();  // an empty block is never returned
            std::vector<uint8_t> decoded;
            fw::DecodeBase64(text, decoded);
            break;
        }
        case 1: {
            std::vector<std::string> pems;
            std::string error;
            if (fw::ReadJcatSignatures(text, "fw.mot", pems, error) && pems.empty()) __builtin_trap();
            break;
        }
        case 2: {
            std::string unpacked, error;
            if (fw::Gunzip(bytes, 1 << 16, unpacked, error) && unpacked.size() > (1 << 16)) __builtin_trap();
            break;
        }
        default: {
            fw::SignatureCheck check;
            const std::vector<uint8_t> content = {'S', '0'};
            fw::VerifyDetachedCms(content, bytes, {}, check);
            if (check.status == fw::SignatureStatus::Verified) __builtin_trap();  // nobody is trusted
            break;
        }
    }
    return 0;
}
