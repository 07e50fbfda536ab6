// The exit code of every way a transfer, search or version read can end: one table.
#include <gtest/gtest.h>

#include "cli/exit_codes.h"

namespace fw {
namespace {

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

}  // namespace
}  // namespace fw
