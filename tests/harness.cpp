// The test harness's plumbing: folders, descriptors, the fork and the waits.
#include "harness.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void throw_system_error(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// What is left to read of a file or a pipe, or throws with the reason: a test given part of an
// output would judge another one.
std::string contents(FILE *file)
{
    std::string text;
    std::array<char, 4096> chunk;
    for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;)
        text.append(chunk.data(), got);
    if (std::ferror(file) != 0)
        throw_system_error("cannot read a run's output");
    return text;
}

// A temporary file for the program's stdout or stderr, closed in the program itself once it starts.
FILE *capture()
{
    FILE *file = std::tmpfile();
    if (file == nullptr || fcntl(fileno(file), F_SETFD, FD_CLOEXEC) != 0)
        throw_system_error("cannot make a capture file");
    return file;
}

// All that a capture file holds, read from its start.
std::string captured(FILE *file)
{
    if (std::fseek(file, 0, SEEK_SET) != 0)
        throw_system_error("cannot read a capture file from its start");
    return contents(file);
}

std::vector<char *> pointers_to(std::vector<std::string> &words)
{
    std::vector<char *> pointers;
    pointers.reserve(words.size() + 1);
    for (std::string &word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The test's own environment, less the variables that `given` replaces, then `given`.
std::vector<std::string> environment_with(const std::vector<std::string> &given)
{
    std::vector<std::string> variables;
    for (char **variable = environ; *variable != nullptr; ++variable) {
        const std::string_view name(*variable, std::strcspn(*variable, "=") + 1); // with its '='
        if (std::ranges::none_of(given,
                                 [&](const std::string &replacing) { return replacing.starts_with(name); }))
            variables.emplace_back(*variable);
    }
    variables.insert(variables.end(), given.begin(), given.end());
    return variables;
}

// Everything the child's side of the fork uses, made before the fork.
struct Start {
    const char *dir;
    char *const *argv;
    char *const *envp;
    int out, err; // what become stdout and stderr, or -1 for closed
    bool close_stdin, new_session, ignore_sigpipe;
    int report; // the writer of a close-on-exec pipe: the test reads EOF once exec has worked
};

// What the child sends back when it cannot start the program.
struct StartFailure {
    std::array<char, 32> step;
    int error;
};

[[noreturn]] void give_up(int report, const char *step)
{
    StartFailure failure{.error = errno};
    std::strncpy(failure.step.data(), step, failure.step.size() - 1);
    if (::write(report, &failure, sizeof failure) == -1) {
        // The test then learns only that the program did not start.
    }
    _exit(127);
}

// File modes must hold as they do for an ordinary user, even when the tests run as root. A program
// that root starts gets at exec the capabilities of the bounding, inheritable and ambient sets, so
// the two that override file modes leave all three. Others get only the ambient ones, and may not
// have the right to change the bounding set.
bool drop_file_mode_overrides()
{
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        return false;
    __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> sets{};
    if (syscall(SYS_capget, &header, sets.data()) != 0)
        return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        sets[CAP_TO_INDEX(capability)].inheritable &= ~CAP_TO_MASK(capability);
        if (prctl(PR_CAPBSET_READ, capability, 0, 0, 0) == 1 &&
            prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && geteuid() == 0)
            return false;
    }
    return syscall(SYS_capset, &header, sets.data()) == 0;
}

// The child's side of the fork: sets up the run and becomes the program, or reports why not.
[[noreturn]] void start(const Start &start)
{
    if (chdir(start.dir) != 0)
        give_up(start.report, "chdir");
    if (start.out == -1 ? close(STDOUT_FILENO) != 0 : dup2(start.out, STDOUT_FILENO) == -1)
        give_up(start.report, "stdout");
    if (start.err == -1 ? close(STDERR_FILENO) != 0 : dup2(start.err, STDERR_FILENO) == -1)
        give_up(start.report, "stderr");
    if (start.close_stdin && close(STDIN_FILENO) != 0)
        give_up(start.report, "close stdin");
    // The run is a process group of its own, or a session: a wrapper and the program it runs end
    // together when the test gives up on them.
    if (start.new_session ? setsid() == -1 : setpgid(0, 0) != 0)
        give_up(start.report, start.new_session ? "setsid" : "setpgid");
    // Nothing the test runner left open reaches the program, but the report until the exec.
    close_range(STDERR_FILENO + 1, static_cast<unsigned>(start.report) - 1, 0);
    close_range(static_cast<unsigned>(start.report) + 1, ~0U, 0);
    signal(SIGPIPE, start.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (!drop_file_mode_overrides())
        give_up(start.report, "capabilities");
    execve(start.argv[0], start.argv, start.envp);
    give_up(start.report, "exec");
}

// Fills a pipe whose writing end is non-blocking, and gives how much it took.
std::size_t fill(int writer)
{
    const std::string chunk(4096, 'x');
    std::size_t filled = 0;
    for (ssize_t wrote; (wrote = ::write(writer, chunk.data(), chunk.size())) > 0;)
        filled += static_cast<std::size_t>(wrote);
    return filled;
}

// Reads a pipe to its end a little at a time, each read waited for up to the limit.
std::string drain(int reader)
{
    std::string text;
    std::array<char, 1000> chunk;
    for (;;) {
        pollfd readable{.fd = reader, .events = POLLIN};
        if (poll(&readable, 1, limit_seconds * 1000) != 1)
            throw std::runtime_error("the program's output stalled");
        const ssize_t got = ::read(reader, chunk.data(), chunk.size());
        if (got == 0)
            return text;
        if (got > 0)
            text.append(chunk.data(), static_cast<std::size_t>(got));
        else if (errno != EINTR)
            throw_system_error("cannot read the program's output");
    }
}

} // namespace

Folder::Folder(const fs::path &parent)
{
    std::string name = (parent / "a-test-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr)
        throw_system_error("cannot make a folder in " + parent.string());
    path_ = name;
}

Folder::~Folder() { fs::remove_all(path_); }

void Folder::write(const fs::path &name, const std::string &bytes) const
{
    const fs::path file = path_ / name;
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd == -1)
        throw_system_error("cannot make " + file.string());
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote == 0 || errno != EINTR) {
            const int error = wrote == 0 ? ENOSPC : errno;
            close(fd);
            errno = error;
            throw_system_error("cannot write " + file.string());
        }
    }
    if (close(fd) != 0)
        throw_system_error("cannot write " + file.string());
}

void PrintTo(const Result &result, std::ostream *os)
{
    *os << "stdout " << testing::PrintToString(result.out) << ", stderr "
        << testing::PrintToString(result.err) << ", exit status " << result.exit_status << ", signal "
        << result.signal;
}

Child::Stream::Stream(Output kind) : kind(kind), file(capture(), std::fclose) {}

Child::Stream::~Stream()
{
    hand_over();
    if (reader != -1)
        close(reader);
}

int Child::Stream::prepare()
{
    switch (kind) {
    case Output::captured: return fileno(file.get());
    case Output::full:
        writer = open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (writer == -1)
            throw_system_error("cannot open /dev/full");
        return writer;
    case Output::closed: return -1;
    case Output::broken_pipe:
    case Output::full_nonblocking_pipe: break;
    }
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0)
        throw_system_error("cannot make a pipe");
    writer = ends[1];
    // A pipe's reader that is gone must be gone before the program starts.
    if (kind == Output::broken_pipe) {
        close(ends[0]);
        return writer;
    }
    reader = ends[0];
    if (fcntl(writer, F_SETPIPE_SZ, getpagesize()) == -1 || fcntl(writer, F_SETFL, O_NONBLOCK) == -1)
        throw_system_error("cannot make a small non-blocking pipe");
    filled = fill(writer);
    return writer;
}

void Child::Stream::hand_over()
{
    if (writer != -1)
        close(writer);
    writer = -1;
}

std::string Child::Stream::text() const
{
    return kind == Output::full_nonblocking_pipe ? drained : captured(file.get());
}

Child::Child(const fs::path &dir, const Launch &launch) : out_(launch.output), err_(launch.messages)
{
    if (out_.kind == Output::full_nonblocking_pipe && err_.kind == Output::full_nonblocking_pipe)
        throw std::invalid_argument("stdout and stderr cannot both be pipes that the test reads");
    std::vector<std::string> command = launch.wrapper;
    if (!setup().emulator.empty())
        command.push_back(setup().emulator);
    command.push_back(launch.program);
    command.insert(command.end(), launch.args.begin(), launch.args.end());
    const std::vector<char *> argv = pointers_to(command);
    std::vector<std::string> variables = environment_with(launch.environment);
    const std::vector<char *> envp = pointers_to(variables);

    // Every descriptor is made before the fork and closed on exec, but for what the child makes
    // its stdout and stderr.
    const int out = out_.prepare();
    const int err = err_.prepare();
    std::array<int, 2> report{};
    if (pipe2(report.data(), O_CLOEXEC) != 0)
        throw_system_error("cannot make a pipe");

    const Start how{.dir = dir.c_str(),
                    .argv = argv.data(),
                    .envp = envp.data(),
                    .out = out,
                    .err = err,
                    .close_stdin = launch.close_stdin,
                    .new_session = launch.new_session,
                    .ignore_sigpipe = launch.ignore_sigpipe,
                    .report = report[1]};
    pid_ = fork();
    if (pid_ == 0)
        start(how);
    close(report[1]);
    out_.hand_over();
    err_.hand_over();
    if (pid_ == -1) {
        close(report[0]);
        throw_system_error("cannot fork");
    }
    StartFailure failure{};
    ssize_t got;
    while ((got = ::read(report[0], &failure, sizeof failure)) == -1 && errno == EINTR) {
    }
    const int error = got == -1 ? errno : failure.error;
    close(report[0]);
    if (got != 0) {
        end();
        errno = error;
        throw_system_error("cannot start " + command[0] + " in " + dir.string() + ": " +
                           (got == -1 ? "no report" : failure.step.data()));
    }
}

Child::~Child() { end(); }

void Child::end()
{
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
}

bool Child::sleeps_in(std::initializer_list<long> calls, const fs::path &file) const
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
        if (current >> call >> descriptor && std::ranges::find(calls, call) != calls.end()) {
            std::error_code ignored;
            const std::string fd = std::to_string(std::stol(descriptor, nullptr, 16));
            if (file.empty() || fs::read_symlink(fs::path(proc) / "fd" / fd, ignored) == target)
                return true;
        }
        usleep(1000);
    }
    return false;
}

// Tells whether the program has not yet ended: the state letter of /proc/PID/stat is 'Z' once it has.
bool Child::running() const
{
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end_of_name = line.rfind(')');
    return end_of_name != std::string::npos && end_of_name + 2 < line.size() && line[end_of_name + 2] != 'Z';
}

Result Child::finish()
{
    for (Stream *stream : {&out_, &err_})
        if (stream->kind == Output::full_nonblocking_pipe) {
            EXPECT_TRUE(sleeps_in({SYS_poll, SYS_ppoll})) << "the program did not wait for room";
            stream->drained = drain(stream->reader).substr(stream->filled);
        }
    // A run that hangs, say on a second read from a pipe or in a wrapper that spins, is ended at
    // the limit and fails the test.
    int status = 0;
    pid_t ended = 0;
    for (int tries = 0; tries < limit_seconds * 1000 && (ended = waitpid(pid_, &status, WNOHANG)) == 0;
         ++tries)
        usleep(1000);
    if (ended == 0) {
        end();
        throw std::runtime_error("the program did not end within " + std::to_string(limit_seconds) + " s");
    }
    if (ended != pid_)
        throw_system_error("cannot wait for the program");
    pid_ = 0;

    Result result{.out = out_.text(), .err = err_.text()};
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else
        result.signal = WTERMSIG(status);
    return result;
}

std::string output_of(const std::string &command)
{
    const std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        throw_system_error("cannot run " + command);
    return contents(pipe.get());
}

SigpipeIgnored::SigpipeIgnored()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved_);
}

SigpipeIgnored::~SigpipeIgnored() { sigaction(SIGPIPE, &saved_, nullptr); }

std::string bytes(std::size_t size)
{
    std::string input(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        input[i] = static_cast<char>(i % 256);
    return input;
}

namespace {

Setup the_setup;

// Takes the suite's own options out of the command line, leaving GoogleTest's, and tells whether
// all of them were understood.
bool take_setup(int &argc, char **argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&](std::string_view option, auto &into) {
            if (!arg.starts_with(option))
                return false;
            into = arg.substr(option.size());
            return true;
        };
        if (value("--program=", the_setup.program) || value("--emulator=", the_setup.emulator) ||
            value("--link=", the_setup.link) || value("--null-malloc=", the_setup.null_malloc) ||
            value("--scratch=", the_setup.scratch))
            continue;
        if (arg == "--musl")
            the_setup.musl = true;
        else if (arg == "--sanitized")
            the_setup.sanitized = true;
        else if (arg.starts_with("--gtest_"))
            argv[kept++] = argv[i];
        else
            return false;
    }
    argc = kept;
    return true;
}

// The path of the program `name` on PATH, or "" when there is none.
std::string on_path(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "";
    while (!folders.empty()) {
        const std::size_t colon = std::min(folders.find(':'), folders.size());
        const fs::path candidate = fs::path(folders.substr(0, colon)) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        folders.remove_prefix(std::min(colon + 1, folders.size()));
    }
    return "";
}

} // namespace

const Setup &setup() { return the_setup; }

std::string no_strace()
{
    if (!the_setup.emulator.empty())
        return "strace would trace the emulator, not the program";
    if (the_setup.strace.empty())
        return "needs strace (Debian: strace)";
    return "";
}

std::string no_heap()
{
    if (the_setup.link != "dynamic")
        return "a preloaded malloc, and valgrind's, reach only a dynamic program's: the clang preset "
               "builds one";
    if (the_setup.sanitized)
        return "the sanitizers want their own malloc first";
    if (the_setup.null_malloc.empty())
        return "no preloaded malloc was built";
    return "";
}

// The setup is taken before GoogleTest's start, which makes the tables of cases.
int main(int argc, char **argv)
{
    if (!take_setup(argc, argv)) {
        std::fputs("usage: a_test --program=PATH [--emulator=PATH] [--musl] "
                   "--link=static-pie|static|dynamic [--sanitized] [--null-malloc=PATH] "
                   "--scratch=FOLDER [--gtest_...]\n",
                   stderr);
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (the_setup.program.empty() || the_setup.scratch.empty() || the_setup.link.empty()) {
        std::fputs("a_test: --program, --link and --scratch are needed\n", stderr);
        return 2;
    }
    the_setup.strace = on_path("strace");
    the_setup.valgrind = on_path("valgrind");
    return RUN_ALL_TESTS();
}
