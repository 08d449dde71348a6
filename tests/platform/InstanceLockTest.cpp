// The single-instance lock: held once, released with its holder, taken over after a crash.
#include "platform/InstanceLock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

TEST(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstEnds) {
    TempDir dir;
    auto first = std::make_unique<platform::InstanceLock>("Lazarine", dir.Path().string());
    ASSERT_TRUE(first->Acquire());
    EXPECT_EQ(first->FilePath(), (dir / "Lazarine.lock").string());
    platform::InstanceLock second("Lazarine", dir.Path().string());
    EXPECT_FALSE(second.Acquire());
    first.reset();
    EXPECT_TRUE(second.Acquire());
}

TEST(InstanceLockTest, LockLeftByACrashedProcessIsTakenOver) {
    TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The holder dies without releasing anything, as a crash would leave it.
        auto* lock = new platform::InstanceLock("Lazarine", dir.Path().string());
        ::_exit(lock->Acquire() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(std::filesystem::exists(dir / "Lazarine.lock"));
    platform::InstanceLock next("Lazarine", dir.Path().string());
    EXPECT_TRUE(next.Acquire());
}

} // namespace
