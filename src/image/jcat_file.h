// The desktop update system's .jcat container: its PKCS#7 entries for one
// firmware file (all platforms; the gzip layer comes from Gunzip in signature.h).
#pragma once

#include <string>
#include <vector>

namespace fw {

// The PEM texts of the PKCS#7 blobs (kind 3) of the item whose Id is
// `firmwareName` (the firmware's file name, folders left out), or of the only
// item when there is one. False with `error` when `json` is no JCat document or
// holds no such blob.
bool ReadJcatSignatures(const std::string& json, const std::string& firmwareName, std::vector<std::string>& pems,
                        std::string& error);

}  // namespace fw
