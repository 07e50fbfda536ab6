// The scanner behind an iSCSI logical unit: what the iSCSI face answers itself, the rest by the scanner model (all platforms).
#pragma once

#include <cstdint>

#include "sim/scsi_scanner.h"
#include "sim/sim_config.h"
#include "sim/sim_record.h"

namespace fw {

// Operation codes only this face answers.
inline constexpr uint8_t kOpReportLuns = 0xA0;
inline constexpr uint8_t kOpRequestSense = 0x03;

// One scanner of the configuration as one iSCSI target with LUN 0.
struct IscsiLunContext {
    ScsiScanner& scanner;
    SimRecord& record;
    const SimDevice& device;
    unsigned index = 0;  // the scanner's place in the configuration, for serial numbers
};

// Answers one SCSI command to `request.lun`. Standard INQUIRY and the scanner's
// own commands go to the model, so they are recorded and scripted as on the
// other faces; vital product data pages, REPORT LUNS, a logical unit other than
// 0 and a pending unit attention (06/29/00, cleared by the first command other
// than INQUIRY, REPORT LUNS or REQUEST SENSE) are answered here and noted in
// the record.
ScsiReply AnswerIscsiCommand(const IscsiLunContext& lun, const ScsiRequest& request, bool& unitAttention);

}  // namespace fw
