// Runs the built program as a user would, in a fresh folder holding its input, and checks what it
// prints, what it reports and how it exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The system's reason for EIO: musl words it differently.
#ifdef A_MUSL
constexpr const char *io_error = "I/O error";
#else
constexpr const char *io_error = "Input/output error";
#endif

// A fresh temporary folder, removed with everything in it at the end of the test.
class Folder {
public:
    Folder()
    {
        std::string name = (fs::temp_directory_path() / "a-test-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr)
            throw fs::filesystem_error("mkdtemp", name, std::error_code(errno, std::generic_category()));
        path_ = name;
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    ~Folder() { fs::remove_all(path_); }

    const fs::path &path() const { return path_; }

    void write(const std::string &name, const std::string &bytes) const
    {
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }

private:
    fs::path path_;
};

// Where the program's stdout goes. A full non-blocking pipe is one that its reader, this test,
// filled before the run and drains slowly only once the program waits for room.
enum class Output { captured, full, closed, broken_pipe, full_nonblocking_pipe };

// How a run is started, beyond the folder it runs in.
struct Launch {
    std::vector<std::string> args;
    Output output = Output::captured;
    std::string program = A_PROGRAM;
    bool close_stdin = false;
    bool new_session = false;
    bool ignore_sigpipe = false;
    std::vector<std::string> environment; // added to the tests' own
    std::vector<std::string> wrapper;     // a command that runs the program, such as strace
};

struct Result {
    std::string out;
    std::string err;
    int exit_status = -1; // -1 when a signal ended the run
    int signal = 0;

    bool operator==(const Result &other) const
    {
        return out == other.out && err == other.err && exit_status == other.exit_status &&
               signal == other.signal;
    }
};

void PrintTo(const Result &result, std::ostream *os)
{
    *os << "stdout " << testing::PrintToString(result.out) << ", stderr "
        << testing::PrintToString(result.err) << ", exit status " << result.exit_status << ", signal "
        << result.signal;
}

// What a run that lists `out` and succeeds gives.
Result listed(std::string out) { return {std::move(out), "", 0}; }

using File = std::unique_ptr<FILE, int (*)(FILE *)>;

std::string contents(FILE *file)
{
    std::rewind(file);
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, n);
    return text;
}

// A temporary file for the program's stdout or stderr, closed in the program itself once it starts.
File capture()
{
    File file(std::tmpfile(), std::fclose);
    if (!file || fcntl(fileno(file.get()), F_SETFD, FD_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a capture file");
    return file;
}

// How long a test waits for the program to do something, or to end: its alarm's time.
constexpr int limit_seconds = 10;

// The program, started in `dir` as `launch` says, and running until finish() waits for it.
class Child {
public:
    explicit Child(const fs::path &dir, const Launch &launch = {})
        : output_(launch.output), out_(capture()), err_(capture())
    {
        std::vector<std::string> command = launch.wrapper;
        command.push_back(launch.program);
        command.insert(command.end(), launch.args.begin(), launch.args.end());
        std::vector<char *> argv;
        for (std::string &word : command)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables = launch.environment;
        for (char **variable = environ; *variable != nullptr; ++variable) {
            const std::string_view name(*variable, std::strcspn(*variable, "=") + 1); // with its '='
            if (std::none_of(launch.environment.begin(), launch.environment.end(),
                             [&](const std::string &added) { return added.rfind(name, 0) == 0; }))
                variables.emplace_back(*variable);
        }
        std::vector<char *> envp;
        for (std::string &variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        // Every descriptor is set up before the fork and closed on exec, but for what the child
        // makes its stdout: a pipe's reader that is gone must be gone before the program starts.
        int pipe_ends[2] = {-1, -1};
        if (output_ == Output::broken_pipe || output_ == Output::full_nonblocking_pipe) {
            const int flags = O_CLOEXEC | (output_ == Output::full_nonblocking_pipe ? O_NONBLOCK : 0);
            if (pipe2(pipe_ends, flags) != 0)
                throw std::runtime_error("cannot make a pipe");
            if (output_ == Output::broken_pipe)
                close(pipe_ends[0]);
            else
                fill(pipe_ends[1]);
        }
        reader_ = pipe_ends[0];
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);

        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            switch (output_) {
            case Output::captured: dup2(fileno(out_.get()), STDOUT_FILENO); break;
            case Output::full: dup2(full, STDOUT_FILENO); break;
            case Output::closed: close(STDOUT_FILENO); break;
            case Output::broken_pipe:
            case Output::full_nonblocking_pipe: dup2(pipe_ends[1], STDOUT_FILENO); break;
            }
            dup2(fileno(err_.get()), STDERR_FILENO);
            if (launch.close_stdin)
                close(STDIN_FILENO);
            if (launch.new_session)
                setsid();
            closefrom(STDERR_FILENO + 1); // nothing the test runner left open reaches the program
            signal(SIGPIPE, launch.ignore_sigpipe ? SIG_IGN : SIG_DFL);
            // File modes must hold as they do for an ordinary user, even when the tests run as root.
            prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
            prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
            // A run that hangs, say on a second read from a pipe, ends as a failure.
            alarm(limit_seconds);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(full);
        if (pipe_ends[1] != -1)
            close(pipe_ends[1]);
        if (pid_ == -1)
            throw std::runtime_error("cannot run the program");
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_ != -1)
            close(reader_);
    }

    // Waits, up to the limit, until the program sleeps in one of the given system calls, and
    // tells whether it does; false as soon as it has ended. With `file`, only a call whose first
    // argument is a descriptor of that file counts.
    bool sleeps_in(std::initializer_list<long> calls, const fs::path &file = {}) const
    {
        const std::string proc = "/proc/" + std::to_string(pid_);
        const fs::path target = file.empty() ? file : fs::canonical(file);
        for (int tries = 0; tries < limit_seconds * 1000; ++tries) {
            if (!running())
                return false;
            std::ifstream current(proc + "/syscall");
            long call = -1;
            std::string descriptor;
            // A running task reads as "running", which leaves call at -1.
            if (current >> call >> descriptor && std::find(calls.begin(), calls.end(), call) != calls.end()) {
                std::error_code ignored;
                const std::string fd = std::to_string(std::stol(descriptor, nullptr, 16));
                if (file.empty() || fs::read_symlink(proc + "/fd/" + fd, ignored) == target)
                    return true;
            }
            usleep(1000);
        }
        return false;
    }

    bool running() const { return state() != 'Z'; }

    // Waits for the program to end and gives what it did.
    Result finish()
    {
        std::string drained;
        if (output_ == Output::full_nonblocking_pipe) {
            EXPECT_TRUE(sleeps_in({SYS_poll, SYS_ppoll})) << "the program did not wait for room";
            drained = drain().substr(filled_);
        }
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_)
            throw std::runtime_error("cannot wait for the program");
        pid_ = 0;

        Result result{output_ == Output::full_nonblocking_pipe ? drained : contents(out_.get()),
                      contents(err_.get())};
        if (WIFEXITED(status))
            result.exit_status = WEXITSTATUS(status);
        else
            result.signal = WTERMSIG(status);
        return result;
    }

private:
    // The state letter of /proc/PID/stat: 'Z' once the program has ended.
    char state() const
    {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t end_of_name = line.rfind(')');
        return end_of_name == std::string::npos || end_of_name + 2 >= line.size() ? 'Z'
                                                                                  : line[end_of_name + 2];
    }

    void fill(int writer)
    {
        const std::string chunk(4096, 'x');
        for (ssize_t wrote; (wrote = ::write(writer, chunk.data(), chunk.size())) > 0;)
            filled_ += static_cast<std::size_t>(wrote);
    }

    // Reads the pipe to its end a little at a time, each read waited for up to the limit.
    std::string drain() const
    {
        std::string text;
        char chunk[1000];
        for (;;) {
            pollfd readable{reader_, POLLIN, 0};
            if (poll(&readable, 1, limit_seconds * 1000) != 1)
                throw std::runtime_error("the program's output stalled");
            const ssize_t got = ::read(reader_, chunk, sizeof chunk);
            if (got == 0)
                return text;
            if (got > 0)
                text.append(chunk, static_cast<std::size_t>(got));
            else if (errno != EAGAIN && errno != EINTR)
                throw std::runtime_error("cannot read the program's output");
        }
    }

    Output output_;
    File out_;
    File err_;
    int reader_ = -1;
    std::size_t filled_ = 0;
    pid_t pid_ = 0;
};

// Runs the program in `dir` and gives what it did.
Result run(const fs::path &dir, const Launch &launch = {}) { return Child(dir, launch).finish(); }

// Names each case after its row.
template <typename Case> std::string name_of(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

std::string bytes(std::size_t size)
{
    std::string input(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        input[i] = static_cast<char>(i % 256);
    return input;
}

std::string last_line(const std::string &text)
{
    const std::size_t start = text.rfind('\n', text.size() - 2);
    return text.substr(start == std::string::npos ? 0 : start + 1);
}

// Listings of small inputs, written out in full.

struct Listing {
    const char *name;
    std::string input;
    std::string expected;
};
void PrintTo(const Listing &row, std::ostream *os) { *os << row.name; }

class ListingTest : public testing::TestWithParam<Listing> {};

TEST_P(ListingTest, ListsEachBytePositionAndSignedValue)
{
    const Folder folder;
    folder.write("zorvu", GetParam().input);
    EXPECT_EQ(run(folder.path()), listed(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Inputs, ListingTest,
                         testing::Values(Listing{"WorkedExample", "\x41\xFF\x0A", "0 65\n1 -1\n2 10\n"},
                                         Listing{"ValueLimits", "\x00\x7F\x80\xFF"s,
                                                 "0 0\n1 127\n2 -128\n3 -1\n"},
                                         Listing{"EmptyFileListsNothing", "", ""},
                                         Listing{"LineFeedsAndNulsArePlainBytes", "\n\n\0\0a\n"s,
                                                 "0 10\n1 10\n2 0\n3 0\n4 97\n5 10\n"},
                                         Listing{"OneByte", "\x01", "0 1\n"}),
                         name_of<Listing>);

// Sizes around the read limit: only the first 1024 bytes are listed.

struct Size {
    const char *name;
    std::size_t input_size;
    std::size_t lines;
    std::string last;
};
void PrintTo(const Size &row, std::ostream *os) { *os << row.name; }

class SizeTest : public testing::TestWithParam<Size> {};

TEST_P(SizeTest, ListsAtMostTheFirst1024Bytes)
{
    const Folder folder;
    folder.write("zorvu", bytes(GetParam().input_size));
    const Result result = run(folder.path());
    EXPECT_EQ(static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n')),
              GetParam().lines);
    EXPECT_EQ(result.out.substr(0, 8), "0 0\n1 1\n");
    EXPECT_EQ(last_line(result.out), GetParam().last);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, SizeTest,
                         testing::Values(Size{"JustUnderTheLimit", 1023, 1023, "1022 -2\n"},
                                         Size{"AtTheLimit", 1024, 1024, "1023 -1\n"},
                                         Size{"JustOverTheLimit", 1025, 1024, "1023 -1\n"},
                                         Size{"FarOverTheLimit", 1 << 20, 1024, "1023 -1\n"}),
                         name_of<Size>);

// Inputs checked against od, an independent lister of signed bytes: random ones, and the widest
// listing there is, 1024 values that all print four characters wide (0x80 to 0x9C, -128 to -100).
TEST(Listing, MatchesOd)
{
    std::vector<std::pair<std::string, std::string>> inputs;
    std::mt19937 random(20261215);
    for (const std::size_t size : {1, 2, 255, 1000, 1024, 5000}) {
        std::string input(size, '\0');
        for (char &c : input)
            c = static_cast<char>(random());
        inputs.emplace_back("random, " + std::to_string(size) + " bytes", input);
    }
    std::string widest(1024, '\0');
    for (std::size_t i = 0; i < widest.size(); ++i)
        widest[i] = static_cast<char>(0x80 + i % 29);
    inputs.emplace_back("widest", widest);

    for (const auto &[label, input] : inputs) {
        SCOPED_TRACE(label);
        const Folder folder;
        folder.write("zorvu", input);
        const std::string od =
            "cd '" + folder.path().string() +
            "' && head -c 1024 zorvu | od -An -v -td1 -w1 | tr -d ' ' | nl -ba -v0 -w1 -s' '";
        const File pipe(popen(od.c_str(), "r"), pclose);
        ASSERT_TRUE(pipe);
        const std::string expected = contents(pipe.get());
        ASSERT_FALSE(expected.empty());

        EXPECT_EQ(run(folder.path()), listed(expected));
    }
}

TEST(Listing, IgnoresArguments)
{
    const Folder folder;
    folder.write("zorvu", "\x41\xFF");
    folder.write("other", "\x01");
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-n", "1"}, {"other"}, {"-"}, {""}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(run(folder.path(), {.args = args}), listed("0 65\n1 -1\n"));
    }
}

TEST(Listing, ReadsTheWorkingFolderNotTheProgramsFolder)
{
    const Folder beside_program;
    const Folder working;
    const fs::path program = beside_program.path() / "a";
    fs::copy_file(A_PROGRAM, program);
    beside_program.write("zorvu", "\x01");
    working.write("zorvu", "\x02");
    EXPECT_EQ(run(working.path(), {.program = program}), listed("0 2\n"));
}

// A pipe delivers what it holds; the program must not wait for more.
TEST(Listing, ReadsOnceFromAPipe)
{
    const Folder folder;
    const fs::path fifo = folder.path() / "zorvu";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing throughout, so a second read would block.
    const int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_NE(writer, -1);
    ASSERT_EQ(::write(writer, "abc", 3), 3);
    const Result result = run(folder.path());
    close(writer);
    EXPECT_EQ(result, listed("0 97\n1 98\n2 99\n"));
}

// A FIFO that no one writes to yet: the program waits in open for a writer, then in read for data.
TEST(Listing, WaitsForAPipesWriter)
{
    const Folder folder;
    const fs::path fifo = folder.path() / "zorvu";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    signal(SIGPIPE, SIG_IGN); // a program that has already gone fails the test, not the test runner
    Child program(folder.path());
    // A writer's non-blocking open succeeds once a reader has the FIFO open or waits to.
    int writer = -1;
    for (int tries = 0; writer == -1 && program.running() && tries < limit_seconds * 1000; ++tries)
        if ((writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) == -1)
            usleep(1000);
    if (writer != -1) {
        EXPECT_TRUE(program.sleeps_in({SYS_read}, fifo)) << "the program did not wait for data";
        EXPECT_EQ(::write(writer, "abc", 3), 3);
        close(writer);
    }
    EXPECT_EQ(program.finish(), listed("0 97\n1 98\n2 99\n"));
}

// A terminal named zorvu hangs up while a session leader reads it. Never the program's controlling
// terminal, it sends no SIGHUP: the read fails and says so.
TEST(Listing, ReportsATerminalThatHangsUp)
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
    EXPECT_EQ(program.finish(), (Result{"", "a: ./zorvu: "s + io_error + "\n", 1}));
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

// A malloc that gives a null pointer for blocks of one size, preloaded into a dynamic build.

struct NullMalloc {
    const char *name;
    std::string input;
    std::size_t failing_size;
    Result expected;
};
void PrintTo(const NullMalloc &row, std::ostream *os) { *os << row.name; }

class NullMallocTest : public testing::TestWithParam<NullMalloc> {};

TEST_P(NullMallocTest, ReportsOnlyARealShortage)
{
#ifndef NULL_MALLOC
    GTEST_SKIP() << "a library can be preloaded only into a dynamic build without sanitizers";
#else
    const Folder folder;
    folder.write("zorvu", GetParam().input);
    const Result result =
        run(folder.path(), {.environment = {"LD_PRELOAD=" NULL_MALLOC,
                                            "NULL_MALLOC_SIZE=" + std::to_string(GetParam().failing_size)}});
    EXPECT_EQ(result, GetParam().expected);
#endif
}

INSTANTIATE_TEST_SUITE_P(Heap, NullMallocTest,
                         testing::Values(NullMalloc{"NoMemoryForTheCopy", bytes(777), 777,
                                                    Result{"", "a: ./zorvu: Cannot allocate memory\n", 1}},
                                         NullMalloc{"EmptyFileNeedsNoMemory", "", 0, listed("")}),
                         name_of<NullMalloc>);

// The system calls of a run: zorvu opened read-only, one read of at most 1024 bytes, the close
// before anything is written, and the listing in one write to a blocking stdout.
TEST(SystemCalls, OneReadThenCloseThenOneWrite)
{
#ifndef STRACE
    GTEST_SKIP() << "strace was not found";
#else
    const Folder folder;
    const Folder traces;
    folder.write("zorvu", bytes(2000));
    const fs::path trace = traces.path() / "trace";
    // LeakSanitizer cannot run under a tracer.
    const Result result = run(folder.path(), {.environment = {"ASAN_OPTIONS=detect_leaks=0"},
                                              .wrapper = {STRACE, "-qq", "-a1", "-s0", "-o", trace.string(),
                                                          "-e", "trace=open,openat,read,close,write"}});
    ASSERT_EQ(result.exit_status, 0) << result.err;

    std::ifstream lines(trace);
    const std::string text{std::istreambuf_iterator<char>(lines), std::istreambuf_iterator<char>()};
    // glibc opens with openat, musl with open and O_LARGEFILE, which changes nothing on 64 bits.
    const std::regex open_line(
        R"re((openat\(AT_FDCWD, |open\()"\./zorvu", O_RDONLY\|O_NOCTTY(\|O_LARGEFILE)?\) = (\d+)\n)re");
    std::smatch opened;
    ASSERT_TRUE(std::regex_search(text, opened, open_line)) << text;
    const std::string fd = opened[3];
    const std::string size = std::to_string(result.out.size());
    EXPECT_EQ(opened.suffix().str(), "read(" + fd + ", \"\"..., 1024) = 1024\n" + //
                                         "close(" + fd + ") = 0\n" +              //
                                         "write(1, \"\"..., " + size + ") = " + size + "\n");
#endif
}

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
    EXPECT_EQ(run(folder.path()), (Result{"", GetParam().message, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInputTest,
    testing::Values(BadInput{"Missing", [](const fs::path &) {}, "a: ./zorvu: No such file or directory\n"},
                    BadInput{"DanglingLink",
                             [](const fs::path &zorvu) { fs::create_symlink("nowhere", zorvu); },
                             "a: ./zorvu: No such file or directory\n"},
                    BadInput{"Directory", [](const fs::path &zorvu) { fs::create_directory(zorvu); },
                             "a: ./zorvu: Is a directory\n"},
                    BadInput{"Unreadable",
                             [](const fs::path &zorvu) {
                                 std::ofstream(zorvu) << "x";
                                 fs::permissions(zorvu, fs::perms::none);
                             },
                             "a: ./zorvu: Permission denied\n"}),
    name_of<BadInput>);

// Output that cannot be written.

struct BadOutput {
    const char *name;
    Launch launch;
    std::string message;
};
void PrintTo(const BadOutput &row, std::ostream *os) { *os << row.name; }

class BadOutputTest : public testing::TestWithParam<BadOutput> {};

TEST_P(BadOutputTest, ReportsTheWriteErrorAndFails)
{
    const Folder folder;
    folder.write("zorvu", bytes(1024));
    EXPECT_EQ(run(folder.path(), GetParam().launch), (Result{"", GetParam().message, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, BadOutputTest,
    testing::Values(
        BadOutput{"FullDevice", {.output = Output::full}, "a: write error: No space left on device\n"},
        BadOutput{"ClosedStdout", {.output = Output::closed}, "a: write error: Bad file descriptor\n"},
        BadOutput{"ReaderGoneAndSigpipeIgnored",
                  {.output = Output::broken_pipe, .ignore_sigpipe = true},
                  "a: write error: Broken pipe\n"}),
    name_of<BadOutput>);

// A parent may hand over its pipe non-blocking: a full one is waited for, and gets the whole listing.
TEST(Output, WaitsForAFullNonBlockingPipe)
{
    const Folder folder;
    folder.write("zorvu", bytes(1024));
    const Result plain = run(folder.path());
    ASSERT_EQ(plain.exit_status, 0);
    EXPECT_EQ(run(folder.path(), {.output = Output::full_nonblocking_pipe}), plain);
}

TEST(Output, EndsSilentlyWhenTheReaderGoesAway)
{
    const Folder folder;
    folder.write("zorvu", bytes(1024));
    EXPECT_EQ(run(folder.path(), {.output = Output::broken_pipe}), (Result{"", "", -1, SIGPIPE}));
}

} // namespace
