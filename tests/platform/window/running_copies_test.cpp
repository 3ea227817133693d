// Finding a window of another running process of the program by its class.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/window/window_fixture.h"

using namespace window_test;

namespace {

class WindowSystemRunningCopies : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        char pattern[] = "/tmp/telva-window-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        setenv("TELVA_RUNTIME_DIR", folder_.c_str(), 1);
        HeadlessSetSystemWideWindows(true);
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        unsetenv("TELVA_RUNTIME_DIR");
        std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    std::string folder_;
};

TEST_F(WindowSystemRunningCopies, AnotherProcessWindowIsFoundWhileItRuns)
{
    int ready[2];
    int quit[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(quit), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other copy: holds a window until told to end.
        HWND w = Make();
        const char ok = w != nullptr ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        char c;
        (void)!read(quit[0], &c, 1);
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    EXPECT_NE(FindWindowA("Probe", nullptr), nullptr);
    EXPECT_NE(FindWindowA("probe", nullptr), nullptr);
    EXPECT_EQ(FindWindowA("Other", nullptr), nullptr);

    (void)!write(quit[1], "q", 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(FindWindowA("Probe", nullptr), nullptr);  // its end took the window away

    // Our own window is found as ours, and is not hidden by the lock it takes.
    HWND mine = Make();
    EXPECT_EQ(FindWindowA("Probe", nullptr), mine);
    DestroyWindow(mine);
    EXPECT_EQ(FindWindowA("Probe", nullptr), nullptr);
    for (int fd : {ready[0], ready[1], quit[0], quit[1]}) {
        close(fd);
    }
}

}  // namespace
