// The system calls of a run, as strace sees them, and what a run does when strace makes one of
// them fail or come back short.
#include "harness.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// LeakSanitizer cannot run under a tracer.
const std::string no_leak_check = "ASAN_OPTIONS=detect_leaks=0";

// Every test here traces a run with strace, which is skipped where that cannot be done.
class SystemCalls : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = no_strace(); !why.empty())
            GTEST_SKIP() << why;
    }
};

// A run started as `launch` says and traced by strace with `options`: what it gave, and the trace.
struct Traced {
    Result result;
    std::string trace;
};

Traced traced(const fs::path &folder, Launch launch, const std::vector<std::string> &options)
{
    const Folder traces;
    const fs::path trace = traces.path() / "trace";
    launch.environment.push_back(no_leak_check);
    launch.wrapper = {setup().strace, "--quiet=all", "-a1", "-o", trace.string()};
    launch.wrapper.insert(launch.wrapper.end(), options.begin(), options.end());
    Traced traced{.result = run(folder, launch)};
    std::ifstream lines(trace);
    traced.trace.assign(std::istreambuf_iterator<char>(lines), std::istreambuf_iterator<char>());
    return traced;
}

// zorvu's open, up to its result. glibc opens with openat, musl with open and O_LARGEFILE, which
// changes nothing on 64 bits.
const std::string zorvu_open =
    R"re((openat\(AT_FDCWD, |open\()"\./zorvu", O_RDONLY\|O_NOCTTY(\|O_LARGEFILE)?\) = )re";

// zorvu opened read-only, one read of at most 1024 bytes, the close before anything is written,
// the listing in one write to a blocking stdout, and stdout's close.
TEST_F(SystemCalls, OneReadThenCloseThenOneWriteAndClose)
{
    const Folder folder;
    folder.write("zorvu", bytes(2000));
    const auto [result, text] =
        traced(folder.path(), {}, {"-s0", "-e", "trace=open,openat,read,close,write"});
    ASSERT_EQ(result.exit_status, 0) << result.err;

    std::smatch opened;
    ASSERT_TRUE(std::regex_search(text, opened, std::regex(zorvu_open + R"re((\d+)\n)re"))) << text;
    const std::string fd = opened[3];
    const std::string size = std::to_string(result.out.size());
    EXPECT_EQ(opened.suffix().str(), "read(" + fd + ", \"\"..., 1024) = 1024\n" +             //
                                         "close(" + fd + ") = 0\n" +                          //
                                         "write(1, \"\"..., " + size + ") = " + size + "\n" + //
                                         "close(1) = 0\n");
}

// A fault strace puts into a run, and what the run must then give. strace tampers with the calls
// its options name; with --trace-path, only with those on zorvu. An injected call is not made: a
// write said to take 100 bytes has taken none, so only what follows reaches stdout.

struct Fault {
    const char *name;
    std::string strace_options;
    Output output = Output::captured;
    std::string err;             // stderr, whole
    int exit_status = 0;         // on failure, nothing is listed
    std::size_t listed_from = 0; // on success, where in the listing stdout starts
    bool musl_only = false;
};
void PrintTo(const Fault &row, std::ostream *os) { *os << row.name; }

class FaultTest : public SystemCalls, public testing::WithParamInterface<Fault> {};

TEST_P(FaultTest, GivesTheExpectedRun)
{
    // musl maps memory for the heap copy; glibc takes a block this small from its heap, which it
    // grows with brk, so a failing mmap never reaches it.
    if (GetParam().musl_only && !setup().musl)
        GTEST_SKIP() << "glibc's malloc takes a block this small from its brk heap, not from mmap";
    const Folder folder;
    folder.write("zorvu", bytes(1024));
    const Result plain = run(folder.path());
    ASSERT_EQ(plain.exit_status, 0);

    const Fault &fault = GetParam();
    Launch launch{.output = fault.output,
                  .environment = {no_leak_check},
                  .wrapper = {setup().strace, "-o", "/dev/null", "--quiet=all"}};
    std::istringstream options(fault.strace_options);
    launch.wrapper.insert(launch.wrapper.end(), std::istream_iterator<std::string>(options), {});
    const Result expected{.out = fault.exit_status == 0 ? plain.out.substr(fault.listed_from) : "",
                          .err = fault.err,
                          .exit_status = fault.exit_status};
    EXPECT_EQ(run(folder.path(), launch), expected);
}

std::vector<Fault> faults()
{
    std::vector<Fault> faults{
        {.name = "WriteTakesNothing",
         .strace_options = "-e inject=write:retval=0:when=1",
         .err = "a: write error: No space left on device\n",
         .exit_status = 1},
        // The message is lost too, and the run still ends.
        {.name = "NoWriteTakesAnything", .strace_options = "-e inject=write:retval=0", .exit_status = 1},
        {.name = "WriteInterrupted", .strace_options = "-e inject=write:error=EINTR:when=1"},
        {.name = "WriteWouldBlockThenItsWaitInterrupted",
         .strace_options = "-e inject=write:error=EAGAIN:when=1 -e inject=poll,ppoll:error=EINTR:when=1"},
        {.name = "WriteWouldBlockThenItsWaitFails",
         .strace_options = "-e inject=write:error=EAGAIN:when=1 -e inject=poll,ppoll:error=ENOMEM",
         .err = "a: write error: "s + no_memory() + "\n",
         .exit_status = 1},
        {.name = "ShortWrite", .strace_options = "-e inject=write:retval=100:when=1", .listed_from = 100},
        // On a full device the listing's write fails, and the message's is the run's second. It is
        // interrupted, or said to take the message's first 16 bytes: what is left still arrives, once.
        {.name = "MessageInterrupted",
         .strace_options = "-e inject=write:error=EINTR:when=2",
         .output = Output::full,
         .err = "a: write error: No space left on device\n",
         .exit_status = 1},
        {.name = "MessageWrittenShort",
         .strace_options = "-e inject=write:retval=16:when=2",
         .output = Output::full,
         .err = "No space left on device\n",
         .exit_status = 1},
        // The longest message there is: the longer of the two things that fail, with the longest
        // reason that the C library gives. It arrives whole, with its line feed.
        {.name = "LongestMessage",
         .strace_options = "-e inject=write:error="s + longest_reason().error + ":when=1",
         .err = "a: write error: "s + longest_reason().text + "\n",
         .exit_status = 1},
        {.name = "OpenFailsOnTooManyFiles",
         .strace_options = "--trace-path=./zorvu -e inject=open,openat:error=EMFILE",
         .err = "a: ./zorvu: "s + too_many_open_files() + "\n",
         .exit_status = 1},
        {.name = "OpenFailsOnTooManyFilesInTheSystem",
         .strace_options = "--trace-path=./zorvu -e inject=open,openat:error=ENFILE",
         .err = "a: ./zorvu: Too many open files in system\n",
         .exit_status = 1},
        {.name = "OpenFailsOnNoMemory",
         .strace_options = "--trace-path=./zorvu -e inject=open,openat:error=ENOMEM",
         .err = "a: ./zorvu: "s + no_memory() + "\n",
         .exit_status = 1},
        {.name = "ReadFails",
         .strace_options = "--trace-path=./zorvu -e inject=read:error=EIO",
         .err = "a: ./zorvu: "s + io_error() + "\n",
         .exit_status = 1},
        // The close after a failed read fails too: what is reported is the read's failure.
        {.name = "ReadFailsThenItsCloseFails",
         .strace_options = "--trace-path=./zorvu -e inject=read:error=EIO -e inject=close:error=EINTR",
         .err = "a: ./zorvu: "s + io_error() + "\n",
         .exit_status = 1},
        {.name = "CloseFails", .strace_options = "--trace-path=./zorvu -e inject=close:error=EIO"},
        {.name = "NoMemoryForTheCopy",
         .strace_options = "-e inject=mmap:error=ENOMEM",
         .err = "a: ./zorvu: Out of memory\n",
         .exit_status = 1,
         .musl_only = true},
    };
    return faults;
}

INSTANTIATE_TEST_SUITE_P(SystemCalls, FaultTest, testing::ValuesIn(faults()), name_of<Fault>);

// The longest reason of the table is the longest there is: a system call's error is one from 1 to
// 4095, and the C library words none of them at more length. The suite itself is built against
// glibc, so it can tell only for glibc.
TEST(LongestReason, IsTheLongestOfTheCLibrary)
{
    if (setup().musl)
        GTEST_SKIP() << "the suite's own C library is glibc, and the program's is musl";
    for (int error = 1; error < 4096; ++error)
        EXPECT_LE(std::strlen(std::strerror(error)), std::strlen(longest_reason().text)) << error;
}

// The close of stdout, the run's last call, made to fail after the listing was written. It is not
// the same close in every build (the loader and the sanitizers close files of their own), so a
// traced run first tells which one it is. The injected close is not made, so a close tried again
// would succeed and the run would look right; yet on Linux a close that fails or is interrupted
// has let go of the descriptor all the same, and a second close may take another file's. So the
// faulty run is traced too, and must close stdout once: the injected close is its last.

struct StdoutCloseFault {
    const char *name;
    const char *error;
    std::size_t input_size;
    std::string err;
    int exit_status = 0;
};
void PrintTo(const StdoutCloseFault &row, std::ostream *os) { *os << row.name; }

class StdoutCloseTest : public SystemCalls, public testing::WithParamInterface<StdoutCloseFault> {};

// A run traced for its closes, with more of strace's options if given: what it gave, and its
// closes, one line each.
struct TracedCloses {
    Result result;
    std::vector<std::string> closes;
};

TracedCloses traced_closes(const fs::path &folder, const std::vector<std::string> &options = {})
{
    std::vector<std::string> all_options = {"-e", "trace=close"};
    all_options.insert(all_options.end(), options.begin(), options.end());
    const Traced run = traced(folder, {}, all_options);
    TracedCloses closes{.result = run.result};
    std::istringstream lines(run.trace);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("close("))
            closes.closes.push_back(line);
    return closes;
}

bool closes_stdout(const std::string &close) { return close.starts_with("close(1)"); }

TEST_P(StdoutCloseTest, ListsInFullThenEndsAsExpected)
{
    const StdoutCloseFault &fault = GetParam();
    const Folder folder;
    folder.write("zorvu", bytes(fault.input_size));
    const Result plain = run(folder.path());
    ASSERT_EQ(plain.exit_status, 0);
    const TracedCloses unharmed = traced_closes(folder.path());
    ASSERT_EQ(unharmed.result.exit_status, 0) << unharmed.result.err;
    const auto first = std::ranges::find_if(unharmed.closes, closes_stdout);
    ASSERT_NE(first, unharmed.closes.end()) << "stdout is never closed";
    const auto when = std::distance(unharmed.closes.begin(), first) + 1;

    const TracedCloses faulty = traced_closes(
        folder.path(), {"-e", "inject=close:error="s + fault.error + ":when=" + std::to_string(when)});
    EXPECT_EQ(faulty.result, (Result{.out = plain.out, .err = fault.err, .exit_status = fault.exit_status}));
    // Every row: stdout is closed once, by the injected close, and never again.
    std::vector<std::string> of_stdout;
    std::ranges::copy_if(faulty.closes, std::back_inserter(of_stdout), closes_stdout);
    ASSERT_EQ(of_stdout.size(), 1U) << testing::PrintToString(faulty.closes);
    EXPECT_TRUE(of_stdout[0].starts_with("close(1) = -1 "s + fault.error + " ") &&
                of_stdout[0].ends_with(" (INJECTED)"))
        << of_stdout[0];
}

INSTANTIATE_TEST_SUITE_P(
    SystemCalls, StdoutCloseTest,
    testing::Values(
        StdoutCloseFault{"Fails", "EIO", 1024, "a: write error: "s + io_error() + "\n", 1},
        // On Linux the descriptor is closed all the same.
        StdoutCloseFault{"Interrupted", "EINTR", 1024, ""},
        // Nothing was written, so a stdout that was never open lost nothing.
        StdoutCloseFault{"NoDescriptorWithNothingWritten", "EBADF", 0, ""},
        StdoutCloseFault{"NoDescriptorAfterTheListing", "EBADF", 1024,
                         "a: write error: Bad file descriptor\n", 1},
        // The smallest listings: none, and one line.
        StdoutCloseFault{"FailsAfterAnEmptyListing", "EIO", 0, "a: write error: "s + io_error() + "\n", 1},
        StdoutCloseFault{"FailsAfterOneByte", "EIO", 1, "a: write error: "s + io_error() + "\n", 1},
        StdoutCloseFault{"NoDescriptorAfterOneByte", "EBADF", 1, "a: write error: Bad file descriptor\n", 1}),
    name_of<StdoutCloseFault>);

// The calls that a.cpp's comments promise, on each road that a run may take: the input is closed
// once, whatever its read and its close gave, and a message is one write of its whole line. Each row
// is the trace of the opens, closes and writes after zorvu's open, from the open's result on: zorvu
// opens as descriptor 3. With --trace-path only the calls on zorvu are traced; a close injected
// there is not made, so that a second close of zorvu is traced too.

struct Calls {
    const char *name;
    void (*make)(const Folder &folder);
    Output output;
    std::string strace_options;
    std::string trace;
};
void PrintTo(const Calls &row, std::ostream *os) { *os << row.name; }

class CallsTest : public SystemCalls, public testing::WithParamInterface<Calls> {};

TEST_P(CallsTest, CloseTheInputOnceAndWriteEachMessageInOne)
{
    const Folder folder;
    GetParam().make(folder);
    std::vector<std::string> options = {"-s256", "-e", "trace=open,openat,close,write"};
    std::istringstream more(GetParam().strace_options);
    options.insert(options.end(), std::istream_iterator<std::string>(more), {});
    const std::string text = traced(folder.path(), {.output = GetParam().output}, options).trace;
    std::smatch opened;
    ASSERT_TRUE(std::regex_search(text, opened, std::regex(zorvu_open))) << text;
    EXPECT_EQ(opened.suffix().str(), GetParam().trace);
}

void three_bytes(const Folder &folder) { folder.write("zorvu", "\x41\xFF\x0A"); }

INSTANTIATE_TEST_SUITE_P(
    SystemCalls, CallsTest,
    testing::Values(Calls{"OpenFails", [](const Folder &) {}, Output::captured, "",
                          "-1 ENOENT (No such file or directory)\n"
                          R"(write(2, "a: ./zorvu: No such file or directory\n", 38) = 38)"
                          "\n"},
                    Calls{"ReadFails",
                          [](const Folder &folder) { fs::create_directory(folder.path() / "zorvu"); },
                          Output::captured, "",
                          "3\nclose(3) = 0\n"
                          R"(write(2, "a: ./zorvu: Is a directory\n", 27) = 27)"
                          "\n"},
                    Calls{"EmptyInput", [](const Folder &folder) { folder.write("zorvu", ""); },
                          Output::captured, "", "3\nclose(3) = 0\nclose(1) = 0\n"},
                    Calls{"WriteFails", three_bytes, Output::full, "",
                          "3\nclose(3) = 0\n"
                          R"(write(1, "0 65\n1 -1\n2 10\n", 15) = -1 ENOSPC (No space left on device))"
                          "\n"
                          R"(write(2, "a: write error: No space left on device\n", 40) = 40)"
                          "\n"},
                    Calls{"InputCloseFails", three_bytes, Output::captured,
                          "--trace-path=./zorvu -e inject=close:error=EIO:when=1",
                          "3\nclose(3) = -1 EIO (Input/output error) (INJECTED)\n"},
                    // On Linux an interrupted close has closed the descriptor all the same.
                    Calls{"InputCloseInterrupted", three_bytes, Output::captured,
                          "--trace-path=./zorvu -e inject=close:error=EINTR:when=1",
                          "3\nclose(3) = -1 EINTR (Interrupted system call) (INJECTED)\n"}),
    name_of<Calls>);

} // namespace
