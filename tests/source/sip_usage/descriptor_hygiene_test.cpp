// The peers a test starts inherit none of the test's descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "descriptor_hygiene.h"

namespace {

bool CloseOnExec(int fd)
{
    int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

TEST(DescriptorHygieneTest, OpenDescriptorsAreClosedInAProgramStartedAfterwards)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);  // inheritable, as a careless open would be
    ASSERT_FALSE(CloseOnExec(ends[0]));
    ASSERT_FALSE(CloseOnExec(ends[1]));

    CloseDescriptorsOnExec();
    EXPECT_TRUE(CloseOnExec(ends[0]));
    EXPECT_TRUE(CloseOnExec(ends[1]));
    // Standard input, output and error are left for the program.
    EXPECT_FALSE(CloseOnExec(0));
    EXPECT_FALSE(CloseOnExec(1));
    EXPECT_FALSE(CloseOnExec(2));

    // A started program does not see the pipe's write end.
    std::string probe = "test ! -e /proc/self/fd/" + std::to_string(ends[1]);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", probe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
