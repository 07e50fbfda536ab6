// The scanner behind an iSCSI logical unit (all platforms).
#include "sim/iscsi_device.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace fw {
namespace {

// Both levels must say it: SS_ERR tells the ASPI side to look at the target status, and CHECK
// CONDITION says that the sense bytes hold the reason.
void Check(ScsiReply& reply, uint8_t key, uint8_t asc, uint8_t ascq) {
    reply.aspiStatus = SS_ERR;
    reply.targetStatus = kTargetCheckCondition;
    reply.sense = SenseBytes(key, asc, ascq);
}

void Note(const IscsiLunContext& lun, const char* what, const ScsiRequest& request, const ScsiReply& reply) {
    char text[120];
    std::snprintf(text, sizeof text, "scsi %u:%u %s lun=%u cdb=", lun.device.adapter, lun.device.target, what,
                  request.lun);
    std::string line = std::string(text) + HexBytes(request.cdb);
    if (reply.targetStatus == kTargetCheckCondition) {
        // In fixed format sense data the key is the low half of byte 2, and the additional code
        // and its qualifier are bytes 12 and 13.
        std::snprintf(text, sizeof text, " -> iscsi CHECK %02X/%02X/%02X", reply.sense[2] & 0x0F, reply.sense[12],
                      reply.sense[13]);
    } else {
        std::snprintf(text, sizeof text, " -> iscsi GOOD bytes=%zu", reply.dataIn.size());
    }
    lun.record.Note(line + text);
}

void Reply(ScsiReply& reply, std::vector<uint8_t> data, size_t allocation, uint32_t bufLen) {
    // The shortest of the three wins and truncation is no error: 36 bytes of data with an
    // allocation of 5 and a buffer of 255 give 5 bytes.
    data.resize(std::min({data.size(), allocation, static_cast<size_t>(bufLen)}));
    reply.dataIn = std::move(data);
}

std::string SerialNumber(const IscsiLunContext& lun) {
    char text[16];
    // Index 3 gives FWSIM0003. The remainder keeps the number at four digits, so serials repeat
    // from index 10000 on.
    std::snprintf(text, sizeof text, "FWSIM%04u", lun.index % 10000);
    return text;
}

// Vital product data: the list of pages, the unit serial number and one T10 vendor designator.
bool VpdPage(const IscsiLunContext& lun, uint8_t page, std::vector<uint8_t>& data) {
    // Returns false for a page not in the list of page 0x00 and leaves `data` alone; a page added
    // below belongs in that list too.
    const uint8_t type = lun.device.type;
    const std::string serial = SerialNumber(lun);
    std::vector<uint8_t> body;
    if (page == 0x00) {
        body = {0x00, 0x80, 0x83};
    } else if (page == 0x80) {
        body.assign(serial.begin(), serial.end());
    } else if (page == 0x83) {
        // T10 vendor ID: the vendor in 8 bytes, then the product and serial number;
        // cut to what the one-byte designator length holds, however long the configured texts.
        std::string vendor = lun.device.vendor;
        // The field is exactly 8 bytes: a shorter vendor is padded with spaces, a longer one is
        // cut.
        vendor.resize(8, ' ');
        std::string id = vendor + lun.device.product + serial;
        id.resize(std::min<size_t>(id.size(), 255));
        body = {0x02, 0x01, 0x00, static_cast<uint8_t>(id.size())};  // ASCII, logical unit, T10 vendor ID
        body.insert(body.end(), id.begin(), id.end());
    } else {
        return false;
    }
    // The length counts only what follows this 4-byte header, high byte first: a 9-byte serial
    // number gives 00 09 and 13 bytes in all.
    data = {type, page, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    data.insert(data.end(), body.begin(), body.end());
    return true;
}

std::vector<uint8_t> ReportLuns() {
    std::vector<uint8_t> data(16, 0);
    // The list length leaves out the 8-byte header, so one 8-byte entry gives 8. The entry itself
    // stays zero, which is LUN 0.
    data[3] = 8;  // one LUN: 0
    return data;
}

}  // namespace

ScsiReply AnswerIscsiCommand(const IscsiLunContext& lun, const ScsiRequest& request, bool& unitAttention) {
    const std::vector<uint8_t>& cdb = request.cdb;
    ScsiReply reply;
    // An empty CDB gets a code that matches none of the commands answered here, so cdb[0] is not
    // read.
    const uint8_t op = cdb.empty() ? 0xFF : cdb[0];
    // Two bytes, high byte first: 00 24 is 36. A CDB too short to hold them counts as 0.
    const size_t inquiryAllocation = cdb.size() >= 5 ? size_t{cdb[3]} << 8 | cdb[4] : 0;

    // Comes before the LUN test, so it is answered for whichever LUN was addressed, and a pending
    // unit attention stays pending.
    if (op == kOpReportLuns && cdb.size() >= 12) {
        const size_t allocation = size_t{cdb[6]} << 24 | size_t{cdb[7]} << 16 | size_t{cdb[8]} << 8 | cdb[9];
        Reply(reply, ReportLuns(), allocation, request.bufLen);
        Note(lun, "REPORT_LUNS", request, reply);
        return reply;
    }
    if (request.lun != 0) {
        // A standard INQUIRY to an absent LUN succeeds and says so in its data; other commands,
        // the vital product data form included, get a check condition.
        if (op == kOpInquiry && cdb.size() >= 6 && (cdb[1] & 1) == 0) {
            std::vector<uint8_t> data(36, 0);
            data[0] = 0x7F;  // no logical unit here
            // The additional length counts the bytes after byte 4: 36 - 5 = 31.
            data[4] = 31;
            Reply(reply, std::move(data), inquiryAllocation, request.bufLen);
        } else {
            Check(reply, 0x05, 0x25, 0x00);  // logical unit not supported
        }
        Note(lun, "OTHER_LUN", request, reply);
        return reply;
    }
    if (op == kOpInquiry && cdb.size() >= 6 && (cdb[1] & 1) != 0) {
        std::vector<uint8_t> data;
        if (VpdPage(lun, cdb[2], data)) Reply(reply, std::move(data), inquiryAllocation, request.bufLen);
        else Check(reply, 0x05, 0x24, 0x00);
        char what[32];
        std::snprintf(what, sizeof what, "INQUIRY(VPD 0x%02X)", cdb[2]);
        Note(lun, what, request, reply);
        return reply;
    }
    if (op == kOpInquiry && cdb.size() >= 6 && cdb[2] != 0) {
        Check(reply, 0x05, 0x24, 0x00);  // a page without EVPD
        Note(lun, "INQUIRY", request, reply);
        return reply;
    }
    if (op == kOpRequestSense && cdb.size() >= 6) {
        // Here the attention travels as ordinary data of a successful command, and reading it
        // clears it, so the next command is not refused for it.
        auto sense = unitAttention ? SenseBytes(0x06, 0x29, 0x00) : SenseBytes(0x00, 0x00, 0x00);
        std::vector<uint8_t> data(sense.begin(), sense.end());
        data.resize(18, 0);
        unitAttention = false;
        Reply(reply, std::move(data), cdb[4], request.bufLen);
        Note(lun, "REQUEST_SENSE", request, reply);
        return reply;
    }
    // INQUIRY passes without clearing the flag; the command after it is still told.
    if (unitAttention && op != kOpInquiry) {
        // Power on, reset or bus device reset occurred: told once, to the first command.
        unitAttention = false;
        Check(reply, 0x06, 0x29, 0x00);
        Note(lun, "UNIT_ATTENTION", request, reply);
        return reply;
    }
    ScsiRequest model = request;
    // The scanner model finds its device by the configured adapter and target, so the copy carries
    // those in place of the request's own.
    model.adapter = lun.device.adapter;
    model.target = lun.device.target;
    return lun.scanner.Execute(model);
}

}  // namespace fw
