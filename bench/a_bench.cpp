// Times whole runs of a on a 1024-byte input, spawn to exit, beside a do-nothing program, od, xxd
// and any other builds of a named on the command line, and reports each as a ratio to the
// do-nothing program. Usage: a_bench [benchmark flags] [other build of a...]
#include <benchmark/benchmark.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<char *> argv_of(std::vector<std::string> &command)
{
    std::vector<char *> argv;
    argv.reserve(command.size() + 1);
    for (std::string &word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs the command with stdout on /dev/null and waits for it to end, once per iteration.
void run_whole(benchmark::State &state, std::vector<std::string> command)
{
    const std::vector<char *> argv = argv_of(command);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    for (auto _ : state) {
        pid_t pid;
        int status;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError(("cannot run " + command[0]).c_str());
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

// The most resident memory one run of the command held, in KiB, or -1 if it can't be told.
// Read from the process itself as it exits: the kernel's maxrss for a child also counts the
// parent's memory before the exec.
long peak_kib(std::vector<std::string> command)
{
    const std::vector<char *> argv = argv_of(command);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvp(argv[0], argv.data()); // stops at the exec
        _exit(127);
    }
    int status;
    long peak = -1;
    if (pid == -1 || waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
        return peak;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream proc_status("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(proc_status, line);)
                if (line.rfind("VmHWM:", 0) == 0)
                    peak = std::stol(line.substr(6));
        }
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    }
    return peak;
}

// Prints the usual table, then each median as a ratio to the do-nothing program's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::map<std::string, long> peaks) : peaks_(std::move(peaks)) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.aggregate_name == "median")
                medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto floor = medians_.find("nothing");
        if (floor == medians_.end())
            return;
        std::printf("\nmedian time per run as a ratio to the do-nothing program, and peak memory:\n");
        for (const auto &[name, median] : medians_)
            std::printf("  %-8s %6.2fx %8ld KiB\n", name.c_str(), median / floor->second, peaks_[name]);
        for (const auto &[name, median] : medians_)
            if (name != "a" && name != "nothing" && medians_.count("a") != 0)
                std::printf("  a / %-4s %6.2fx\n", name.c_str(), medians_["a"] / median);
    }

private:
    std::map<std::string, double> medians_;
    std::map<std::string, long> peaks_;
};

} // namespace

int main(int argc, char **argv)
{
    // Every run reads the same 1024 bytes, all 256 values four times over, from a scratch folder.
    const fs::path start = fs::current_path();
    std::string folder = (fs::temp_directory_path() / "a-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) {
        std::perror("a_bench: scratch folder");
        return 1;
    }
    {
        std::ofstream input("zorvu", std::ios::binary);
        for (int i = 0; i < 1024; ++i)
            input.put(static_cast<char>(i % 256));
    }

    std::map<std::string, std::vector<std::string>> commands{
        {"nothing", {NOTHING_PROGRAM}},
        {"a", {A_PROGRAM}},
        {"od", {"od", "-An", "-v", "-td1", "-w1", "zorvu"}},
        {"xxd", {"xxd", "zorvu"}},
    };
    // Other builds of a, named by their paths as given; the runs happen in the scratch folder.
    std::vector<char *> flags;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-')
            flags.push_back(argv[i]);
        else
            commands[argv[i]] = {(start / argv[i]).string()};
    }
    std::map<std::string, long> peaks;
    for (const auto &[name, command] : commands) {
        peaks[name] = peak_kib(command);
        // Timed by the clock: the work is done in the child, not on this process's CPU time.
        benchmark::RegisterBenchmark(name.c_str(), run_whole, command)->UseRealTime();
    }

    // Defaults first, so that flags given on the command line win.
    std::vector<char *> args{argv[0]};
    std::array<std::string, 4> defaults = {"--benchmark_repetitions=15", "--benchmark_min_time=0.2",
                                           "--benchmark_enable_random_interleaving=true",
                                           "--benchmark_report_aggregates_only=true"};
    for (std::string &flag : defaults)
        args.push_back(flag.data());
    args.insert(args.end(), flags.begin(), flags.end());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    RatioReporter reporter(peaks);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::remove_all(folder);
    return 0;
}
