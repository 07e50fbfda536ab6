// The exit code of every way a transfer, search or version read can end: one table.
#include <gtest/gtest.h>

#include "cli/exit_codes.h"

namespace fw {
namespace {

// Pins down which exit code a finished operation gives. Both tests are tables: each row builds an
// outcome with Failed from its step and cause, and ExitCodeFor's answer is compared with the row's
// code. The first table uses the step and cause alone; the second keeps the cause at
// CheckCondition and varies the sense key. A mismatch does not end the loop, so one run shows
// every row that is wrong.
TEST(ExitCodeFor, EveryStepAndCauseHasItsCode) {
    struct Case {
        Step step;
        Cause cause;
        int code;
    } cases[] = {
        {Step::None, Cause::None, kExitOk},
        {Step::Manager, Cause::NoLibrary, kExitNoScanner},
        {Step::Manager, Cause::NoAccess, kExitNoScanner},
        {Step::Manager, Cause::ManagerNotReady, kExitNoScanner},
        {Step::Search, Cause::NoScanner, kExitNoScanner},
        {Step::Search, Cause::TimedOut, kExitTimeout},
        {Step::Ready, Cause::CheckCondition, kExitNotReady},
        {Step::Ready, Cause::Busy, kExitNotReady},
        {Step::Ready, Cause::TimedOut, kExitTimeout},
        {Step::Accept, Cause::WrongImage, kExitWrongModel},
        {Step::Window, Cause::CheckCondition, kExitTransferFailed},
        {Step::Blocks, Cause::Busy, kExitTransferFailed},
        {Step::Blocks, Cause::Transport, kExitTransferFailed},
        {Step::Blocks, Cause::TimedOut, kExitTimeout},
        {Step::Commit, Cause::CheckCondition, kExitCommitFailed},
        {Step::Commit, Cause::TimedOut, kExitTimeout},
        {Step::Versions, Cause::TimedOut, kExitTimeout},
        {Step::Versions, Cause::CheckCondition, kExitFailed},
        {Step::PortOpen, Cause::NoScanner, kExitNoScanner},
        {Step::Poll, Cause::NoAnswer, kExitNotReady},
        {Step::StartFrame, Cause::WriteFailed, kExitTransferFailed},
        {Step::StartFrame, Cause::NoAnswer, kExitTransferFailed},
        {Step::DataFrames, Cause::NoAnswer, kExitTransferFailed},
        {Step::EndFrame, Cause::NoAnswer, kExitCommitFailed},
        {Step::VersionRequest, Cause::NoAnswer, kExitNoScanner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << int(c.step) << " cause " << int(c.cause));
        EXPECT_EQ(ExitCodeFor(Failed(c.step, c.cause)), c.code);
    }
}

// A scanner that answers NOT READY before the first block has not become
// ready; once firmware has gone out the step decides, whatever the sense says.
TEST(ExitCodeFor, ACheckConditionBeforeTheFirstBlockEndsByItsSenseCategory) {
    // The same key can end differently by step: 0x02 gives kExitNotReady at Window,
    // kExitTransferFailed at Blocks and kExitCommitFailed at Commit. At Ready the category makes
    // no difference between the two rows, as 0x03 gives kExitNotReady too.
    struct Case {
        Step step;
        uint8_t senseKey;
        SenseCategory category;
        int code;
    } cases[] = {
        {Step::Window, 0x02, SenseCategory::NotReady, kExitNotReady},
        {Step::Ready, 0x02, SenseCategory::NotReady, kExitNotReady},
        {Step::Ready, 0x03, SenseCategory::MediumOrHardware, kExitNotReady},
        {Step::Window, 0x04, SenseCategory::MediumOrHardware, kExitTransferFailed},
        {Step::Window, 0x05, SenseCategory::IllegalRequest, kExitTransferFailed},
        {Step::Window, 0x06, SenseCategory::UnitAttention, kExitTransferFailed},
        {Step::Blocks, 0x02, SenseCategory::NotReady, kExitTransferFailed},
        {Step::Commit, 0x02, SenseCategory::NotReady, kExitCommitFailed},
        {Step::Versions, 0x02, SenseCategory::NotReady, kExitFailed},
        {Step::Window, 0x0B, SenseCategory::AbortedCommand, kExitTransferFailed},
        {Step::Window, 0x0E, SenseCategory::Miscompare, kExitTransferFailed},
        {Step::Window, 0x01, SenseCategory::RecoveredError, kExitTransferFailed},
        {Step::Window, 0x00, SenseCategory::NoSense, kExitTransferFailed},
        {Step::Window, 0x0D, SenseCategory::Other, kExitTransferFailed},
    };
    for (const Case& c : cases) {
        // The key is cast because a uint8_t would be streamed as a character, not as a number.
        SCOPED_TRACE(testing::Message() << "step " << int(c.step) << " sense key " << int(c.senseKey));
        // Checked apart from the exit code, so a failure shows whether the key was put in the
        // wrong category or the step was judged wrongly.
        EXPECT_EQ(SenseCategoryOf(c.senseKey), c.category);
        Outcome outcome = Failed(c.step, Cause::CheckCondition);
        // Failed gets only the step and the cause, so the key has to be set before ExitCodeFor
        // looks at the outcome.
        outcome.sense.key = c.senseKey;
        EXPECT_EQ(ExitCodeFor(outcome), c.code);
    }
    // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(SenseCategoryName(SenseCategory::MediumOrHardware), "medium or hardware error");
    EXPECT_STREQ(SenseCategoryName(SenseCategory::UnitAttention), "unit attention");
}

}  // namespace
}  // namespace fw
