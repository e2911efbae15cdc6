// Where the listing goes: a full device, a closed stdout, a pipe without a reader, and a small
// non-blocking pipe that takes the listing a page at a time; and a message's way to such a pipe.
#include "harness.h"

#include <csignal>
#include <string>

#include <unistd.h>

namespace {

// Output that cannot be written: one line on stderr, status 1.

struct BadOutput {
    const char *name;
    Launch launch;
    std::string message;
    std::size_t input_size = 1024;
};
void PrintTo(const BadOutput &row, std::ostream *os) { *os << row.name; }

class BadOutputTest : public testing::TestWithParam<BadOutput> {};

TEST_P(BadOutputTest, ReportsTheWriteErrorAndFails)
{
    const Folder folder;
    folder.write("zorvu", bytes(GetParam().input_size));
    EXPECT_EQ(run(folder.path(), GetParam().launch), failed(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    BadOutputs, BadOutputTest,
    testing::Values(
        BadOutput{"FullDevice", {.output = Output::full}, "a: write error: No space left on device"},
        BadOutput{"ClosedStdout", {.output = Output::closed}, "a: write error: Bad file descriptor"},
        // The smallest listing that is written: it is lost.
        BadOutput{
            "ClosedStdoutOneByte", {.output = Output::closed}, "a: write error: Bad file descriptor", 1},
        BadOutput{"ReaderGoneAndSigpipeIgnored",
                  {.output = Output::broken_pipe, .ignore_sigpipe = true},
                  "a: write error: Broken pipe"},
        // The message waits for room as the listing does: stderr is a full small non-blocking pipe.
        BadOutput{"FullDeviceAndMessagesToAFullNonBlockingPipe",
                  {.output = Output::full, .messages = Output::full_nonblocking_pipe},
                  "a: write error: No space left on device"}),
    name_of<BadOutput>);

// An empty listing writes nothing, so a stdout that was never open loses nothing.
TEST(ClosedStdout, EmptyListingIsNoFailure)
{
    const Folder folder;
    folder.write("zorvu", "");
    EXPECT_EQ(run(folder.path(), {.output = Output::closed}), listed(""));
}

// A parent may hand over its pipe non-blocking. This one is full when the program starts and holds
// one page, less than the listing: the program must wait for room, and no write can take the
// listing whole, whatever the timing. Yet it arrives whole, and once.
TEST(NonBlockingOutput, FullSmallPipeGetsTheWholeListing)
{
    const Folder folder;
    folder.write("zorvu", bytes(1024));
    const Result plain = run(folder.path());
    ASSERT_EQ(plain.exit_status, 0);
    ASSERT_GT(plain.out.size(), static_cast<std::size_t>(getpagesize()));
    EXPECT_EQ(run(folder.path(), {.output = Output::full_nonblocking_pipe}), plain);
}

TEST(BrokenPipe, EndsTheProgramSilently)
{
    const Folder folder;
    folder.write("zorvu", bytes(1024));
    EXPECT_EQ(run(folder.path(), {.output = Output::broken_pipe}), (Result{"", "", -1, SIGPIPE}));
}

} // namespace
