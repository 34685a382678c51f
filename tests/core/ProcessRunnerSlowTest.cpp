// The five-minute limit of RunProcessWait cannot be shortened, so this check
// takes over five minutes; it runs only when asked for (ctest -C slow -L slow).
#include "core/ProcessRunner.h"

#include "TestToolPath.h"

#include <gtest/gtest.h>

TEST(RunProcessWaitSlow, ToolStillRunningAfterFiveMinutesGivesStillActiveAndKeepsRunning)
{
    NamedTestEvent release(L"release");
    NamedTestEvent ended(L"ended");
    const std::wstring arguments = L"wait " + release.Name() + L" 600000 signal " + ended.Name();

    const DWORD start = GetTickCount();
    EXPECT_EQ(259, RunProcessWait(CString(TestToolPath().c_str()), arguments.c_str()));
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 299000u);
    EXPECT_LT(elapsed, 330000u);

    // The runner gives up on the tool but does not stop it.
    EXPECT_FALSE(ended.WaitFor(0));
    release.Set();
    EXPECT_TRUE(ended.WaitFor(20000));
}
