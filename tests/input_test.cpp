// What zorvu may be: a pipe, read once and waited for, a terminal that hangs up, a file under
// unusual modes or surroundings, or something that cannot be read at all.
#include "harness.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;

// A pipe delivers what it holds; the program must not wait for more.
TEST(SpecialFiles, PipeIsReadOnce)
{
    const Folder folder;
    const fs::path fifo = folder.path() / "zorvu";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing throughout, so a second read would block.
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_NE(writer, -1);
    ASSERT_EQ(::write(writer, "abc", 3), 3);
    const Result result = run(folder.path());
    close(writer);
    EXPECT_EQ(result, listed("0 97\n1 98\n2 99\n"));
}

// A FIFO that no one writes to yet: the program waits in open for a writer, then in read for data.
TEST(SpecialFiles, PipeWithoutAWriterIsWaitedFor)
{
    const Folder folder;
    const fs::path fifo = folder.path() / "zorvu";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const SigpipeIgnored ignored; // a program that has already gone fails the test, not the test runner
    Child program(folder.path());
    // A writer's non-blocking open succeeds once a reader has the FIFO open or waits to.
    int writer = -1;
    for (int tries = 0; program.running() && tries < limit_seconds * 1000 &&
                        (writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) == -1;
         ++tries)
        usleep(1000);
    if (writer != -1) {
        EXPECT_TRUE(program.sleeps_in({SYS_read}, fifo)) << "the program did not wait for data";
        EXPECT_EQ(::write(writer, "abc", 3), 3);
        close(writer);
    }
    EXPECT_EQ(program.finish(), listed("0 97\n1 98\n2 99\n"));
}

// A pseudo-terminal named zorvu whose master side closes while a session leader reads it. Never the
// program's controlling terminal, it sends no SIGHUP: the read fails, and the program says so.
TEST(SpecialFiles, TerminalWhoseMasterClosesIsReported)
{
    const Folder folder;
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_NE(terminal, -1);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    fs::create_symlink(ptsname(terminal), folder.path() / "zorvu");
    Child program(folder.path(), {.new_session = true});
    EXPECT_TRUE(program.sleeps_in({SYS_read}, folder.path() / "zorvu")) << "the program did not wait";
    close(terminal);
    EXPECT_EQ(program.finish(), failed("a: ./zorvu: "s + io_error()));
}

// Surroundings that change nothing: the file lists as usual.

struct Surrounding {
    const char *name;
    void (*prepare)(const fs::path &zorvu, Launch &launch);
};
void PrintTo(const Surrounding &row, std::ostream *os) { *os << row.name; }

class SurroundingTest : public testing::TestWithParam<Surrounding> {};

TEST_P(SurroundingTest, ListsAsUsual)
{
    const Folder folder;
    folder.write("zorvu", "\x41\xFF\x0A");
    Launch launch;
    GetParam().prepare(folder.path() / "zorvu", launch);
    EXPECT_EQ(run(folder.path(), launch), listed("0 65\n1 -1\n2 10\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Surroundings, SurroundingTest,
    testing::Values(Surrounding{"ReadOnlyFile",
                                [](const fs::path &zorvu, Launch &) {
                                    fs::permissions(zorvu, fs::perms::owner_read | fs::perms::group_read |
                                                               fs::perms::others_read);
                                }},
                    // zorvu then opens as descriptor 0.
                    Surrounding{"StdinClosed",
                                [](const fs::path &, Launch &launch) { launch.close_stdin = true; }}),
    name_of<Surrounding>);

// Input that cannot be read: one line on stderr, nothing on stdout, status 1.

struct BadInput {
    const char *name;
    void (*make)(const fs::path &zorvu);
    std::string message;
};
void PrintTo(const BadInput &row, std::ostream *os) { *os << row.name; }

class BadInputTest : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, ReportsTheReasonAndFails)
{
    const Folder folder;
    GetParam().make(folder.path() / "zorvu");
    EXPECT_EQ(run(folder.path()), failed(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    BadInputs, BadInputTest,
    testing::Values(BadInput{"Missing", [](const fs::path &) {}, "a: ./zorvu: No such file or directory"},
                    BadInput{"DanglingLink",
                             [](const fs::path &zorvu) { fs::create_symlink("nowhere", zorvu); },
                             "a: ./zorvu: No such file or directory"},
                    BadInput{"Directory", [](const fs::path &zorvu) { fs::create_directory(zorvu); },
                             "a: ./zorvu: Is a directory"},
                    BadInput{"Unreadable",
                             [](const fs::path &zorvu) {
                                 std::ofstream(zorvu) << "x";
                                 fs::permissions(zorvu, fs::perms::none);
                             },
                             "a: ./zorvu: Permission denied"}),
    name_of<BadInput>);

} // namespace
