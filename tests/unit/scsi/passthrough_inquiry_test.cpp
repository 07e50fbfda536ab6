// Reading a Windows SCSI port's inquiry data reply: buses, unit chains, and
// replies that are cut short, claim too much or loop.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "scsi/passthrough_inquiry.h"

namespace fw {
namespace {

struct UnitSpec {
    uint8_t path, target, lun;
    bool claimed;
    std::string inquiry;   // the bytes stored after the record
    uint32_t claimedLength;  // InquiryDataLength as written; 0: the stored size
};

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A reply laid out as a port driver lays it out: the bus records, then each
// bus's units chained in order.
std::vector<uint8_t> Reply(const std::vector<std::vector<UnitSpec>>& buses) {
    std::vector<uint8_t> bytes(kBusInfoBusData + buses.size() * kBusDataSize, 0);
    bytes[0] = static_cast<uint8_t>(buses.size());
    for (size_t b = 0; b < buses.size(); ++b) {
        const size_t record = kBusInfoBusData + b * kBusDataSize;
        bytes[record + kBusDataUnits] = static_cast<uint8_t>(buses[b].size());
        bytes[record + kBusDataInitiator] = 7;
        size_t previous = 0;
        for (const UnitSpec& u : buses[b]) {
            const size_t at = bytes.size();
            bytes.resize((at + kUnitInquiryData + u.inquiry.size() + 3) & ~size_t{3}, 0);
            bytes[at + kUnitPathId] = u.path;
            bytes[at + kUnitTargetId] = u.target;
            bytes[at + kUnitLun] = u.lun;
            bytes[at + kUnitClaimed] = u.claimed ? 1 : 0;
            PutU32(bytes, at + kUnitInquiryLength,
                   u.claimedLength ? u.claimedLength : static_cast<uint32_t>(u.inquiry.size()));
            std::memcpy(bytes.data() + at + kUnitInquiryData, u.inquiry.data(), u.inquiry.size());
            PutU32(bytes, previous ? previous + kUnitNextOffset : record + kBusDataInquiryOffset,
                   static_cast<uint32_t>(at));
            previous = at;
        }
    }
    return bytes;
}

std::string Inquiry(uint8_t type, const char* vendor) {
    std::string bytes(36, ' ');
    bytes[0] = static_cast<char>(type);
    bytes.replace(8, 8, vendor);
    return bytes;
}

// Parses exactly `size` bytes held in a block of that size, so that any read
// beyond the reply is a read beyond the allocation.
std::vector<PortBus> ParseExactly(const std::vector<uint8_t>& reply, size_t size) {
    std::vector<uint8_t> copy(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(size));
    return ParseAdapterBusInfo(copy.empty() ? nullptr : copy.data(), copy.size());
}

TEST(PortInquiryData, BusesAndTheirUnitsInOrder) {
    const auto reply = Reply({{{0, 1, 0, true, Inquiry(0x00, "DISKMAKR"), 0},
                               {0, 5, 0, false, Inquiry(0x06, "Q.L.Z.  "), 0}},
                              {},
                              {{2, 3, 0, false, Inquiry(0x06, "MELOX   "), 0}}});
    const auto buses = ParseAdapterBusInfo(reply.data(), reply.size());
    ASSERT_EQ(buses.size(), 3u);
    ASSERT_EQ(buses[0].units.size(), 2u);
    EXPECT_TRUE(buses[0].units[0].claimed);
    EXPECT_EQ(buses[0].units[0].targetId, 1);
    EXPECT_EQ(buses[0].units[1].targetId, 5);
    EXPECT_FALSE(buses[0].units[1].claimed);
    EXPECT_EQ(buses[0].units[1].DeviceType(), 6);
    EXPECT_EQ(std::string(buses[0].units[1].inquiry.begin() + 8, buses[0].units[1].inquiry.begin() + 16),
              "Q.L.Z.  ");
    EXPECT_TRUE(buses[1].units.empty());
    ASSERT_EQ(buses[2].units.size(), 1u);
    EXPECT_EQ(buses[2].units[0].pathId, 2);
    EXPECT_EQ(buses[2].initiatorId, 7);
}

// Every prefix of a good reply parses without reading past it, and yields
// only what the prefix holds.
TEST(PortInquiryData, TruncatedRepliesGiveWhatFits) {
    const auto reply = Reply({{{0, 2, 0, false, Inquiry(0x06, "Q.L.Z.  "), 0},
                               {0, 4, 0, false, Inquiry(0x03, "OTHER   "), 0}},
                              {{1, 6, 0, false, Inquiry(0x06, "TORVANEX"), 0}}});
    const size_t secondUnit = kBusInfoBusData + 2 * kBusDataSize + kUnitInquiryData + 36;
    for (size_t size = 0; size <= reply.size(); ++size) {
        SCOPED_TRACE(size);
        const auto buses = ParseExactly(reply, size);
        EXPECT_LE(buses.size(), 2u);
        for (const PortBus& bus : buses)
            for (const PortUnit& unit : bus.units) EXPECT_LE(unit.inquiry.size(), kPortInquiryKept);
        if (size < kBusInfoBusData + kBusDataSize) {
            EXPECT_TRUE(buses.empty());
        }
        // Cut inside the second unit's data: that unit keeps what arrived.
        if (size == secondUnit + kUnitInquiryData + 10) {
            ASSERT_EQ(buses.size(), 2u);
            ASSERT_EQ(buses[0].units.size(), 2u);
            EXPECT_EQ(buses[0].units[1].inquiry.size(), 10u);
            EXPECT_TRUE(buses[1].units.empty());
        }
    }
    EXPECT_EQ(ParseExactly(reply, reply.size())[1].units.size(), 1u);
}

TEST(PortInquiryData, BrokenRecordsAreNotFollowed) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        size_t unitsOnBus0;
        size_t inquiryBytes;  // of the first unit, when there is one
        size_t buses = 1;
    };
    const size_t first = kBusInfoBusData + kBusDataSize;
    const Case cases[] = {
        {"intact", [](std::vector<uint8_t>&) {}, 2, 36},
        {"unit claims 4096 bytes of inquiry data",
         [first](std::vector<uint8_t>& r) { PutU32(r, first + kUnitInquiryLength, 4096); }, 2, kPortInquiryKept},
        {"unit claims 5 bytes", [first](std::vector<uint8_t>& r) { PutU32(r, first + kUnitInquiryLength, 5); }, 2, 5},
        {"chain loops back to the first unit",
         [first](std::vector<uint8_t>& r) { PutU32(r, first + 48 + kUnitNextOffset, static_cast<uint32_t>(first)); }, 2,
         36},
        {"unit points to itself", [first](std::vector<uint8_t>& r) { PutU32(r, first + kUnitNextOffset, static_cast<uint32_t>(first)); },
         1, 36},
        {"offset far beyond the reply",
         [first](std::vector<uint8_t>& r) { PutU32(r, kBusInfoBusData + kBusDataInquiryOffset, 0xFFFFFFF0u); }, 0, 0},
        {"offset into the last bytes",
         [first](std::vector<uint8_t>& r) {
             PutU32(r, first + kUnitNextOffset, static_cast<uint32_t>(r.size() - 4));
         },
         1, 36},
        {"unit of another bus", [first](std::vector<uint8_t>& r) { r[first + kUnitPathId] = 3; }, 1, 36},
        // The bus records that fit are read; the units now lie among them.
        {"bus count larger than the records sent", [](std::vector<uint8_t>& r) { r[0] = 200; }, 0, 0, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = Reply({{{0, 2, 0, false, Inquiry(0x06, "Q.L.Z.  "), 0},
                             {0, 4, 0, false, Inquiry(0x03, "OTHER   "), 0}}});
        c.damage(reply);
        const auto buses = ParseExactly(reply, reply.size());
        ASSERT_EQ(buses.size(), c.buses);
        ASSERT_EQ(buses[0].units.size(), c.unitsOnBus0);
        if (c.unitsOnBus0 != 0) {
            EXPECT_EQ(buses[0].units[0].inquiry.size(), c.inquiryBytes);
        }
    }
}

}  // namespace
}  // namespace fw
