/*
 * Checks single ownership of file descriptors and the retry of interrupted system calls. The
 * ownership tests keep the raw number beside the owner and ask the kernel whether it is still
 * open. The retry test needs no real call: a lambda plays one and sets errno itself.
 */
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tdv::platform {
namespace {

// F_GETFD changes nothing and fails for a closed number. The kernel reuses numbers, so the answer
// is meaningful only if nothing was opened since the close; the tests keep to that.
bool isOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int openDevNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(FileDescriptorTest, ClosesWhatItOwnsExactlyOnce) {
    const int raw = openDevNull();
    ASSERT_GE(raw, 0);
    {
        FileDescriptor first(raw);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), raw);
        FileDescriptor third;
        third = std::move(second);
        EXPECT_FALSE(second.valid());
        // Ownership has passed through two owners by now, by construction and by assignment, and
        // third closes it at the end of the block.
        EXPECT_TRUE(isOpenDescriptor(raw)) << "moving must not close";
    }
    EXPECT_FALSE(isOpenDescriptor(raw)) << "the last owner closes on destruction";
}

TEST(FileDescriptorTest, ReplacingClosesTheOldDescriptor) {
    const int a = openDevNull();
    const int b = openDevNull();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    FileDescriptor owner(a);
    FileDescriptor other(b);
    owner = std::move(other);
    EXPECT_FALSE(isOpenDescriptor(a));
    EXPECT_TRUE(isOpenDescriptor(b));
    owner.reset();
    EXPECT_FALSE(isOpenDescriptor(b));
    EXPECT_FALSE(owner.valid());
}

TEST(FileDescriptorTest, ReleaseHandsOwnershipBack) {
    const int raw = openDevNull();
    ASSERT_GE(raw, 0);
    {
        FileDescriptor owner(raw);
        EXPECT_EQ(owner.release(), raw);
        EXPECT_FALSE(owner.valid());
    }
    // The owner is gone but had given the descriptor up, so closing it falls to the test.
    EXPECT_TRUE(isOpenDescriptor(raw));
    ::close(raw);
}

TEST(FileDescriptorTest, CloseReportsTheOutcome) {
    const int raw = openDevNull();
    ASSERT_GE(raw, 0);
    FileDescriptor owner(raw);
    EXPECT_TRUE(owner.close());
    EXPECT_FALSE(owner.valid());
    EXPECT_FALSE(isOpenDescriptor(raw));
    EXPECT_TRUE(owner.close()) << "nothing held, nothing to fail";
}

// Expected calls are the interruptions plus one: three failures and a success make 4. In the last
// row errno is EINTR but the result is 0, so errno may be consulted only after a failure.
TEST(RetryOnEintrTest, RetriesOnlyInterruptedCalls) {
    struct Case {
        const char* name;
        int interruptions;  // calls failing with EINTR before the outcome
        long outcome;
        int outcomeErrno;
        int expectedCalls;
    } cases[] = {
        {"success at once", 0, 7, 0, 1},
        {"success after interruptions", 3, 7, 0, 4},
        {"other error is returned", 2, -1, EBADF, 3},
        {"zero is not a failure", 1, 0, EINTR, 2},  // errno left over from before must not matter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        const long result = retryOnEintr([&]() -> long {
            // The count goes up on every call, including the last one, which takes the outcome
            // below.
            if (calls++ < c.interruptions) {
                errno = EINTR;
                return -1;
            }
            errno = c.outcomeErrno;
            return c.outcome;
        });
        EXPECT_EQ(result, c.outcome);
        EXPECT_EQ(calls, c.expectedCalls);
        if (c.outcome < 0) {
            EXPECT_EQ(errno, c.outcomeErrno);
        }
    }
}

}  // namespace
}  // namespace tdv::platform
