// Start-up of the client beside the least a program can cost: the time from
// exec to exit of `velmora --version` and of `velmora --snapshot DIR` (which
// quits once the first screen is drawn), against a C program that does
// nothing, all run here in turn. Also the number of shared objects each one
// loads, as the dynamic loader lists them.
//
//   bench_startup [runs [other-velmora]]
//
// 20 runs of each by default, taken in turn so that a change in the machine's
// load falls on all of them alike. A second velmora binary (say, a build from
// before a change) is timed beside the first.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
    const char* name;
    std::vector<std::string> argv;
};

// Runs argv once with extra environment entries; the exit status and the
// wall time in milliseconds. The child's output goes to /dev/null unless
// captured by the caller through a file.
bool runOnce(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, const char* outPath,
             double& ms)
{
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    for (const auto& e : extraEnv)
        envStrings.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = argv;
    std::vector<char*> args;
    for (auto& a : argStrings)
        args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath ? outPath : "/dev/null",
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The shared objects the loader maps for this program (what ldd prints).
int sharedObjects(const std::string& binary, const std::filesystem::path& scratch)
{
    const auto listing = scratch / "objects.txt";
    double ms = 0;
    runOnce({binary}, {"LD_TRACE_LOADED_OBJECTS=1"}, listing.c_str(), ms);
    FILE* f = std::fopen(listing.c_str(), "r");
    if (!f)
        return -1;
    int lines = 0;
    for (int c; (c = std::fgetc(f)) != EOF;)
        lines += c == '\n';
    std::fclose(f);
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    char scratchTemplate[] = "/tmp/velmora-startup-XXXXXX";
    if (!mkdtemp(scratchTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path scratch = scratchTemplate;
    const auto home = scratch / "home";
    const auto shots = scratch / "shots";
    std::filesystem::create_directories(home);
    // A private app home, so the runs neither read nor leave anyone's settings.
    const std::vector<std::string> env = {"VELMORA_HOME=" + home.string(), "HOME=" + home.string()};

    std::vector<Run> table = {
        {"C program linking nothing", {FLOOR_BINARY}},
        {"velmora --version", {VELMORA_BINARY, "--version"}},
        {"velmora --snapshot DIR", {VELMORA_BINARY, "--snapshot", shots.string()}},
    };
    if (argc > 2) {
        table.push_back({"other --version", {argv[2], "--version"}});
        table.push_back({"other --snapshot DIR", {argv[2], "--snapshot", shots.string()}});
    }
    std::vector<std::vector<double>> times(table.size());
    std::vector<bool> failed(table.size(), false);
    for (int i = 0; i < runs; ++i) {
        for (size_t r = 0; r < table.size(); ++r) {
            double ms = 0;
            if (failed[r])
                continue;
            if (!runOnce(table[r].argv, env, nullptr, ms)) {
                std::fprintf(stderr, "%s failed\n", table[r].name);
                failed[r] = true;
                continue;
            }
            times[r].push_back(ms);
        }
    }
    std::printf("%-28s %8s %10s %10s %10s\n", "program", "objects", "median ms", "min ms", "max ms");
    for (size_t r = 0; r < table.size(); ++r) {
        auto& t = times[r];
        if (t.empty())
            continue;
        std::sort(t.begin(), t.end());
        std::printf("%-28s %8d %10.1f %10.1f %10.1f\n", table[r].name, sharedObjects(table[r].argv[0], scratch),
                    t[t.size() / 2], t.front(), t.back());
    }
    std::filesystem::remove_all(scratch);
    return 0;
}
