// Runs the built program as a user would, in a fresh folder holding its input, and checks what it
// prints, what it reports and how it exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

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

enum class Output { captured, full, closed, broken_pipe };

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

// Runs the program in `dir` with the given arguments, its stdout sent where `output` says.
Result run(const fs::path &dir, const std::vector<std::string> &args = {}, Output output = Output::captured,
           const std::string &program = A_PROGRAM)
{
    const File out(std::tmpfile(), std::fclose);
    const File err(std::tmpfile(), std::fclose);
    int pipe_ends[2];
    if (!out || !err || pipe(pipe_ends) != 0)
        throw std::runtime_error("cannot set up the run");
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        switch (output) {
        case Output::captured: dup2(fileno(out.get()), STDOUT_FILENO); break;
        case Output::full: dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO); break;
        case Output::closed: close(STDOUT_FILENO); break;
        case Output::broken_pipe: dup2(pipe_ends[1], STDOUT_FILENO); break;
        }
        dup2(fileno(err.get()), STDERR_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        signal(SIGPIPE, SIG_DFL);
        // File modes must hold as they do for an ordinary user, even when the tests run as root.
        prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
        // A run that hangs, say on a second read from a pipe, ends as a failure.
        alarm(10);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_ends[0]); // no reader: a write to the pipe breaks it
    close(pipe_ends[1]);
    int status = 0;
    if (pid == -1 || waitpid(pid, &status, 0) != pid)
        throw std::runtime_error("cannot run the program");

    Result result{contents(out.get()), contents(err.get())};
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else
        result.signal = WTERMSIG(status);
    return result;
}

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

// Random inputs against od, an independent lister of signed bytes.
TEST(Listing, MatchesOdOnRandomInputs)
{
    std::mt19937 random(20261215);
    for (const std::size_t size : {1, 2, 255, 1000, 1024, 5000}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Folder folder;
        std::string input(size, '\0');
        for (char &c : input)
            c = static_cast<char>(random());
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
        EXPECT_EQ(run(folder.path(), args), listed("0 65\n1 -1\n"));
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
    EXPECT_EQ(run(working.path(), {}, Output::captured, program), listed("0 2\n"));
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
    Output output;
    std::string message;
};
void PrintTo(const BadOutput &row, std::ostream *os) { *os << row.name; }

class BadOutputTest : public testing::TestWithParam<BadOutput> {};

TEST_P(BadOutputTest, ReportsTheWriteErrorAndFails)
{
    const Folder folder;
    folder.write("zorvu", bytes(1024));
    EXPECT_EQ(run(folder.path(), {}, GetParam().output), (Result{"", GetParam().message, 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, BadOutputTest,
    testing::Values(BadOutput{"FullDevice", Output::full, "a: write error: No space left on device\n"},
                    BadOutput{"ClosedStdout", Output::closed, "a: write error: Bad file descriptor\n"}),
    name_of<BadOutput>);

TEST(Output, EndsSilentlyWhenTheReaderGoesAway)
{
    const Folder folder;
    folder.write("zorvu", bytes(1024));
    EXPECT_EQ(run(folder.path(), {}, Output::broken_pipe), (Result{"", "", -1, SIGPIPE}));
}

} // namespace
