// The test harness: runs the built program as a user would, in a folder of the test's, with its
// output, messages and exit status captured. setup() says what is tested, Folder makes the folder,
// Launch says how to start a run, run() gives a whole run's Result, and Child watches a run while
// it goes on.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace fs = std::filesystem;

// How long a test waits for the program to do something, or to end.
constexpr int limit_seconds = 10;

// What the suite tests, as its command line gives it (CTest gives it; see tests/CMakeLists.txt):
//   a_test --program=PATH [--emulator=PATH] [--musl] --link=static-pie|static|dynamic [--sanitized]
//          [--null-malloc=PATH] --scratch=FOLDER [GoogleTest's options]
// and what it finds on PATH.
struct Setup {
    std::string program;     // the program under test
    std::string emulator;    // what runs it, when it is for another machine
    bool musl = false;       // built against musl, which words the system's reasons its own way
    std::string link;        // how it is linked
    bool sanitized = false;  // built with the sanitizers, whose malloc comes first
    std::string null_malloc; // the preloaded malloc of the heap tests
    fs::path scratch;        // where programs may be copied and run
    std::string strace;      // for the system-call tests, if installed
    std::string valgrind;    // for the heap tests, if installed
};
const Setup &setup();

// Why the tests that trace a run with strace cannot run here, or "" when they can.
std::string no_strace();
// Why the tests that reach the program's malloc cannot run here, or "" when they can.
std::string no_heap();

// The system's reasons as the program's C library words them.
inline const char *io_error() { return setup().musl ? "I/O error" : "Input/output error"; }
inline const char *no_memory() { return setup().musl ? "Out of memory" : "Cannot allocate memory"; }
inline const char *too_many_open_files()
{
    return setup().musl ? "No file descriptors available" : "Too many open files";
}
// The longest reason that the C library gives for any error, and that error's name.
struct Reason {
    const char *error;
    const char *text;
};
inline Reason longest_reason()
{
    if (setup().musl)
        return {.error = "EAFNOSUPPORT", .text = "Address family not supported by protocol"};
    return {.error = "EILSEQ", .text = "Invalid or incomplete multibyte or wide character"};
}

// A fresh folder, under the system's temporary folder unless told otherwise, removed with
// everything in it at the end of the test.
class Folder {
public:
    explicit Folder(const fs::path &parent = fs::temp_directory_path());
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    ~Folder();

    [[nodiscard]] const fs::path &path() const { return path_; }
    // Makes the file `name` in the folder, holding `bytes`, or throws with the reason: a test whose
    // input was not written whole would run on another input.
    void write(const fs::path &name, const std::string &bytes) const;

private:
    fs::path path_;
};

// Where the program's stdout, or its stderr, goes. A full non-blocking pipe holds one page, less than
// a listing of 1024 bytes, and is full when the program starts: the program must wait for room, and
// no single write can take such a listing whole. The test reads such a pipe while the program runs,
// so at most one of the two is one.
enum class Output : std::uint8_t { captured, full, closed, broken_pipe, full_nonblocking_pipe };

// How a run is started, beyond the folder it runs in.
struct Launch {
    std::vector<std::string> args;
    Output output = Output::captured;
    Output messages = Output::captured; // stderr
    std::string program = setup().program;
    bool close_stdin = false;
    bool new_session = false;
    bool ignore_sigpipe = false;
    // NAME=value: each replaces an inherited variable of that name, or is added.
    std::vector<std::string> environment;
    std::vector<std::string> wrapper; // a command that runs the program, such as strace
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
void PrintTo(const Result &result, std::ostream *os);

// What a run that lists `out` and succeeds gives.
inline Result listed(std::string out) { return {.out = std::move(out), .exit_status = 0}; }

// What a run that fails with one message and lists nothing gives.
inline Result failed(std::string message) { return {.err = std::move(message) + "\n", .exit_status = 1}; }

// The program, started in `dir` as `launch` says, and running until finish() waits for it.
// A program that cannot be started throws, with the reason.
class Child {
public:
    explicit Child(const fs::path &dir, const Launch &launch = {});
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();

    // Waits, up to the limit, until the program sleeps in one of the given system calls, and
    // tells whether it does; false as soon as it has ended. With `file`, only a call whose first
    // argument is a descriptor of that file counts.
    [[nodiscard]] bool sleeps_in(std::initializer_list<long> calls, const fs::path &file = {}) const;

    [[nodiscard]] bool running() const;

    // Waits for the program to end and gives what it did.
    Result finish();

private:
    using File = std::unique_ptr<FILE, int (*)(FILE *)>;

    // One of the program's outputs as the test holds it: a file that captures it, or a pipe.
    struct Stream {
        explicit Stream(Output kind);
        Stream(const Stream &) = delete;
        Stream &operator=(const Stream &) = delete;
        ~Stream();

        // Makes what the program is to write to, before the fork, and gives its descriptor, or -1
        // for none.
        int prepare();
        // Lets go of what the program was given, once the fork has given it.
        void hand_over();
        // All that the program wrote, once it has ended.
        [[nodiscard]] std::string text() const;

        Output kind;
        File file;
        int reader = -1;        // a pipe's reading end, the test's
        int writer = -1;        // what the test made for the program, until the fork
        std::size_t filled = 0; // what the test put into the pipe before the run
        std::string drained;    // what the test read from it after the filling
    };

    void end(); // kills the run, if it is still there, and waits for it

    Stream out_;
    Stream err_;
    pid_t pid_ = 0;
};

// Runs the program in `dir` and gives what it did.
inline Result run(const fs::path &dir, const Launch &launch = {}) { return Child(dir, launch).finish(); }

// The standard output of a shell command, run to its end.
std::string output_of(const std::string &command);

// SIGPIPE ignored in the test process for as long as this lives, then as it was.
class SigpipeIgnored {
public:
    SigpipeIgnored();
    SigpipeIgnored(const SigpipeIgnored &) = delete;
    SigpipeIgnored &operator=(const SigpipeIgnored &) = delete;
    ~SigpipeIgnored();

private:
    struct sigaction saved_ = {};
};

// `size` bytes counting up from 0 and wrapping at 256.
std::string bytes(std::size_t size);

// Names each case of a table after its row.
template <typename Case> std::string name_of(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}
