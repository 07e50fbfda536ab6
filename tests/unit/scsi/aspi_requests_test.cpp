// How our own ASPI managers end requests: once, and never after the caller let go.
#include "scsi/aspi_requests.h"

#include <gtest/gtest.h>

#include <memory>

namespace fw {
namespace {

// Plays out the ways a SCSI request can end, by completion, abort or unload, and checks that the
// first one wins and later ones leave the caller's block alone. Running holds one listed request
// with its block and counts the cancels, so each scenario starts from a fresh one. The second half
// sends blocks through a manager's entry points, first while the manager lives and then after its
// last owner has let go.
struct Running {
    RunningRequests<AspiRequest> requests;
    SRB_ExecSCSICmd srb{};
    std::shared_ptr<AspiRequest> request = std::make_shared<AspiRequest>();
    int cancels = 0;

    // The request points at this object's own srb, so a copied Running would still end the block
    // of the first.
    Running() {
        request->srb = &srb;
        requests.Add(request);
    }
    // Takes any address, so a test can name a block that is not listed. The callback runs only for
    // a request that is still running.
    uint32_t Abort(void* block) {
        SRB_Abort abort{};
        abort.SRB_Cmd = SC_ABORT_SRB;
        abort.SRB_ToAbort = block;
        const uint32_t result = requests.Abort(abort, [this](AspiRequest&) { ++cancels; });
        EXPECT_EQ(abort.SRB_Status, SS_COMP) << "an abort always completes";
        return result;
    }
    void Complete() {
        requests.Complete(request, [](SRB_ExecSCSICmd& block) {
            // The target status goes in before the SRB status, so a caller polling the latter
            // finds the former in place.
            block.SRB_TargStat = kTargetBusy;
            SetSrbStatus(block, SS_COMP);
        });
    }
};

TEST(RunningRequests, ARequestEndsOnceWhicheverWayComesFirst) {
    {
        SCOPED_TRACE("completed, then aborted");
        Running r;
        r.Complete();
        EXPECT_EQ(r.srb.SRB_Status, SS_COMP);
        EXPECT_EQ(r.Abort(&r.srb), SS_COMP);
        EXPECT_EQ(r.cancels, 0) << "a completed request is no longer running";
        EXPECT_EQ(r.srb.SRB_Status, SS_COMP);
    }
    {
        SCOPED_TRACE("aborted, then the late answer");
        Running r;
        EXPECT_EQ(r.Abort(&r.srb), SS_COMP);
        EXPECT_EQ(r.cancels, 1);
        EXPECT_EQ(r.srb.SRB_Status, SS_ABORTED);
        r.Complete();
        EXPECT_EQ(r.srb.SRB_Status, SS_ABORTED);
        EXPECT_EQ(r.srb.SRB_TargStat, 0) << "the late answer reached the caller's block";
    }
    {
        SCOPED_TRACE("given up on unload, then the late answer");
        Running r;
        const auto running = r.requests.GiveUpAll();
        ASSERT_EQ(running.size(), 1u);
        EXPECT_EQ(running.front(), r.request);
        r.Complete();
        // Giving up empties the list without writing to the block, so it stays pending.
        EXPECT_EQ(r.srb.SRB_Status, SS_PENDING);
        EXPECT_EQ(r.srb.SRB_TargStat, 0);
        EXPECT_TRUE(r.requests.GiveUpAll().empty());
    }
    {
        SCOPED_TRACE("an abort naming another block");
        Running r;
        SRB_ExecSCSICmd other{};
        EXPECT_EQ(r.Abort(&other), SS_COMP);
        EXPECT_EQ(r.cancels, 0);
        EXPECT_EQ(r.srb.SRB_Status, SS_PENDING);
        r.Complete();
        // The answer arrives, which shows that the foreign abort left the request listed.
        EXPECT_EQ(r.srb.SRB_TargStat, kTargetBusy);
    }
}

// A manager whose entry points are handed out: what reaches it, and what its
// entry points answer once it is gone.
struct CountingManager {
    int executes = 0, aborts = 0;
    uint32_t SupportInfo() const { return ReadySupportInfo(300); }
    uint32_t Execute(SRB_ExecSCSICmd& srb, const std::shared_ptr<CountingManager>& self) {
        EXPECT_EQ(self.get(), this);
        ++executes;
        return RefuseSrb(srb, SS_NO_DEVICE);
    }
    uint32_t Abort(SRB_Abort&) {
        ++aborts;
        return SS_COMP;
    }
};

TEST(ManagerEntryPoints, BlocksGoByTheirCommandAndAGoneManagerRefusesThem) {
    auto manager = std::make_shared<CountingManager>();
    // The entry points must not own the manager, or the reset below would not end it. The second
    // value is the support info told from then on.
    const AspiEntryPoints entry = ManagerEntryPoints(manager, 0x0000E800);
    // 300 adapters are cut to 0xFF in the low byte; the byte above holds the status.
    EXPECT_EQ(entry.getSupportInfo(), 0x01FFu) << "at most 255 adapters are told";

    SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    EXPECT_EQ(entry.sendCommand(&srb), SS_NO_DEVICE);
    EXPECT_EQ(srb.SRB_Status, SS_NO_DEVICE);
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    EXPECT_EQ(entry.sendCommand(&abort), SS_COMP);
    SRB_Header inquiry{};
    inquiry.SRB_Cmd = SC_HA_INQUIRY;
    EXPECT_EQ(entry.sendCommand(&inquiry), SS_INVALID_SRB);
    EXPECT_EQ(inquiry.SRB_Status, SS_INVALID_SRB);
    // The inquiry was refused before it reached the manager, so both counts stay at 1. They must
    // be read before the reset.
    EXPECT_EQ(manager->executes, 1);
    EXPECT_EQ(manager->aborts, 1);

    manager.reset();
    EXPECT_EQ(entry.getSupportInfo(), 0x0000E800u);
    SRB_ExecSCSICmd late{};
    late.SRB_Cmd = SC_EXEC_SCSI_CMD;
    EXPECT_EQ(entry.sendCommand(&late), SS_INVALID_HA);
    EXPECT_EQ(late.SRB_Status, SS_INVALID_HA);
}

}  // namespace
}  // namespace fw
