// How our own ASPI managers handle the request blocks they are handed (all platforms).
#include "scsi/aspi_requests.h"

#include <algorithm>

namespace fw {

void SetSrbStatus(SRB_ExecSCSICmd& srb, uint8_t status) { StoreSrbStatus(srb.SRB_Status, status); }

uint32_t RefuseSrb(SRB_ExecSCSICmd& srb, uint8_t status) {
    SetSrbStatus(srb, status);
    return status;
}

uint32_t ReadySupportInfo(size_t adapters) {
    return 0x0100u | static_cast<uint32_t>(std::min<size_t>(adapters, 0xFF));
}

}  // namespace fw
