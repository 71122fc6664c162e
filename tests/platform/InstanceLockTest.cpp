/*
 * Checks an exclusive lock on a file path from three sides: two holders inside one process,
 * holders in forked children, and paths that cannot serve as a lock file. Each fixture test gets
 * its own temporary folder, so the lock file is absent when it starts. The forked children report
 * back through their exit status alone. The last test needs no fixture and checks how the default
 * lock path follows XDG_RUNTIME_DIR.
 */
#include "platform/InstanceLock.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Files.h"
#include "support/TempDir.h"

namespace tdv::platform {
namespace {

class InstanceLockTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = dir.file("TolvaneMP3.lock");
};

TEST_F(InstanceLockTest, SecondHolderSeesItHeldUntilRelease) {
    InstanceLock first, second;
    ASSERT_EQ(first.acquire(path), InstanceLockResult::Acquired);
    // The lock excludes a second object even inside the same process. Classic fcntl record locks
    // belong to the process and would let this one through.
    EXPECT_EQ(second.acquire(path), InstanceLockResult::HeldElsewhere);
    first.release();
    EXPECT_EQ(second.acquire(path), InstanceLockResult::Acquired);
    EXPECT_EQ(first.acquire(path), InstanceLockResult::HeldElsewhere);
}

TEST_F(InstanceLockTest, DestructionReleases) {
    {
        InstanceLock scoped;
        ASSERT_EQ(scoped.acquire(path), InstanceLockResult::Acquired);
    }
    InstanceLock next;
    EXPECT_EQ(next.acquire(path), InstanceLockResult::Acquired);
}

TEST_F(InstanceLockTest, AnotherProcessSeesItHeldAndADeadHolderReleasesIt) {
    InstanceLock mine;
    ASSERT_EQ(mine.acquire(path), InstanceLockResult::Acquired);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child tries with a fresh object, since its copy of mine came over with the fork.
        // Leaving through _exit skips the destructors of the copied objects, so the child does no
        // cleanup on the parent's behalf.
        InstanceLock other;
        ::_exit(other.acquire(path) == InstanceLockResult::HeldElsewhere ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent lets go first, or the next child could not acquire the lock.
    mine.release();

    // A holder that dies without releasing leaves the lock free.
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock held;
        if (held.acquire(path) != InstanceLockResult::Acquired) ::_exit(1);
        ::_exit(0);  // no release, no destructors
    }
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(mine.acquire(path), InstanceLockResult::Acquired);
}

TEST_F(InstanceLockTest, UnusablePathsFail) {
    InstanceLock lock;
    EXPECT_EQ(lock.acquire(dir.file("missing/TolvaneMP3.lock")), InstanceLockResult::Failed);
    EXPECT_EQ(lock.acquire(dir.path()), InstanceLockResult::Failed) << "a folder";
    // Nothing has created path in this test, so the link dangles. An open that followed it and
    // created missing files would succeed here.
    ASSERT_EQ(::symlink(path.c_str(), dir.file("link").c_str()), 0);
    EXPECT_EQ(lock.acquire(dir.file("link")), InstanceLockResult::Failed) << "links are not followed";
}

TEST_F(InstanceLockTest, LockFileOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    ASSERT_TRUE(createEmptyFile(path));
    // Mode 0666 lets everybody open the file, so the refusal has to come from its owner and not
    // from permission bits.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
    InstanceLock lock;
    EXPECT_EQ(lock.acquire(path), InstanceLockResult::Failed);
}

TEST(DefaultInstanceLockPathTest, RuntimeFolderElseTmp) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, because the pointer from getenv may go stale with the next setenv or
    // unsetenv.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(defaultInstanceLockPath(), "/run/user/4242/TolvaneMP3.lock");
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(defaultInstanceLockPath(), "/tmp/TolvaneMP3-" + std::to_string(::getuid()) + ".lock");
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    // An empty variable counts as unset, otherwise the path would start at the root folder.
    EXPECT_EQ(defaultInstanceLockPath(), "/tmp/TolvaneMP3-" + std::to_string(::getuid()) + ".lock");
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace tdv::platform
