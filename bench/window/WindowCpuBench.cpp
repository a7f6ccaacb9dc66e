// What the desktop window costs where a user spends the most time, measured
// on the whole client as a person runs it (velmora --window against the
// sandbox) in a virtual X server of its own. One run prints, side by side:
//   - an idle window (the me page, where nothing moves): the main thread's
//     CPU and wake-ups per second;
//   - the home tab with its banner turning: the main thread's CPU;
//   - room 80001 playing the demo stream, with what the sandbox sends into
//     it as it comes (gifts, awards, chat): the main thread's CPU and the
//     whole process's, beside ffplay showing the same stream at the
//     window's size on the same display, over the same seconds (the floor).
//     Both are read as a ratio to ffplay's whole process, so that a busy
//     machine slows both alike; beside them the frames the window drew and
//     presented a second (its own counts, asked of the console) and the
//     stream's pictures a second (ffprobe's).
// CPU is read from /proc (user + system time of the thread, or of the whole
// process) over a fixed wall-clock window; wake-ups are the main thread's
// context switches, voluntary and not, over the same window. The goals are
// printed beside each figure; the load average beside the run.
//
//   bench_window [--seconds N] [--room-seconds N] [--profile] [--keep]
// --seconds: the idle and home figures' window (20); --room-seconds: the
// room's (60). --profile: after the room's figures, its process is sampled
// by perf for as long again and the top entries are printed (the figures
// themselves are read without it). --keep leaves the run's folder (logs, the
// app home, the profile) in place.
#include "peers/ChildProcess.h"
#include "support/PollFiles.h"
#include "support/XvfbServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using test_support::pollUntil;
using test_support::readFile;
using test_support::XvfbServer;

namespace {

// The whole process in the room beside ffplay's on the same stream.
constexpr double kProcessRatioGoal = 1.25;

// The client's window in points at scale 1, as `velmora --window` opens it.
constexpr int kWindowWidth = 375;
constexpr int kWindowHeight = 667;

std::string firstLineOf(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, pipe))
            text = buffer;
        ::pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string loadAverage()
{
    std::string text = readFile("/proc/loadavg");
    // The three averages; the rest is the run queue and the last pid.
    std::istringstream fields(text);
    std::string one, five, fifteen;
    fields >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Clock ticks of user + system time in a /proc stat file (of a thread, or
// of a whole process and all its threads); nullopt once it has gone.
std::optional<long long> cpuTicks(const std::string& statFile)
{
    const std::string text = readFile(statFile);
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> field;
    for (std::string f; fields >> f;)
        field.push_back(f);
    // After the name come state (field 3) ... utime (14) and stime (15).
    if (field.size() < 13)
        return std::nullopt;
    return std::stoll(field[11]) + std::stoll(field[12]);
}

// Context switches of a thread, voluntary and not.
std::optional<long long> contextSwitches(const std::string& statusFile)
{
    std::istringstream lines(readFile(statusFile));
    long long total = 0;
    int found = 0;
    for (std::string line; std::getline(lines, line);) {
        for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"})
            if (line.rfind(key, 0) == 0) {
                total += std::stoll(line.substr(std::strlen(key)));
                ++found;
            }
    }
    if (found != 2)
        return std::nullopt;
    return total;
}

std::string procPath(pid_t pid, pid_t tid, const char* file)
{
    return "/proc/" + std::to_string(pid) + (tid ? "/task/" + std::to_string(tid) : std::string()) + "/" + file;
}

// What one process spent over one wall-clock window: its main thread's CPU,
// the whole process's, and the main thread's wake-ups, each per second.
struct Spent {
    double mainCpuPercent = 0;
    double processCpuPercent = 0;
    double mainWakesPerSecond = 0;
    bool ok = false;
};

class Meter {
public:
    explicit Meter(pid_t pid) : m_pid(pid) {}
    void start()
    {
        m_main = cpuTicks(procPath(m_pid, m_pid, "stat"));
        m_process = cpuTicks(procPath(m_pid, 0, "stat"));
        m_switches = contextSwitches(procPath(m_pid, m_pid, "status"));
        m_started = std::chrono::steady_clock::now();
    }
    Spent stop() const
    {
        const auto main = cpuTicks(procPath(m_pid, m_pid, "stat"));
        const auto process = cpuTicks(procPath(m_pid, 0, "stat"));
        const auto switches = contextSwitches(procPath(m_pid, m_pid, "status"));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
        Spent spent;
        if (!m_main || !m_process || !m_switches || !main || !process || !switches)
            return spent;
        const double tick = double(::sysconf(_SC_CLK_TCK));
        spent.mainCpuPercent = double(*main - *m_main) / tick / seconds * 100;
        spent.processCpuPercent = double(*process - *m_process) / tick / seconds * 100;
        spent.mainWakesPerSecond = double(*switches - *m_switches) / seconds;
        spent.ok = true;
        return spent;
    }

private:
    pid_t m_pid;
    std::optional<long long> m_main, m_process, m_switches;
    std::chrono::steady_clock::time_point m_started;
};

// The client with its console on a FIFO (a person's terminal, which never
// ends), its window on the virtual display.
class Client {
public:
    Client(const std::filesystem::path& dir, const std::filesystem::path& settings) : m_dir(dir)
    {
        const auto fifo = dir / "commands";
        if (::mkfifo(fifo.c_str(), 0600) != 0)
            return;
        // Opened for reading and writing, the FIFO never sees its end.
        m_commands = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        const std::string command = "exec env VELMORA_HOME='" + (dir / "home").string() + "' '" VELMORA_PROGRAM
                                    "' --settings '" + settings.string() + "' --window <'" + fifo.string()
                                    + "' 2>>'" + (dir / "velmora.log").string() + "'";
        if (m_commands >= 0)
            m_process.start({"sh", "-c", command}, dir / "console.txt");
    }
    ~Client()
    {
        if (m_process.running()) {
            send("quit");
            m_process.wait(10s);
        }
        m_process.stop();
        if (m_commands >= 0)
            ::close(m_commands);
    }
    bool running() { return m_process.running(); }
    pid_t pid() const { return m_process.pid(); }
    std::string console() const { return readFile(m_dir / "console.txt"); }
    std::string log() const { return readFile(m_dir / "velmora.log"); }

    bool send(const std::string& line)
    {
        const std::string text = line + "\n";
        return m_commands >= 0 && ::write(m_commands, text.data(), text.size()) == ssize_t(text.size());
    }

    // The key window's dump, asked of the console; a `wait 0` after it marks
    // its end in the output.
    std::string screen()
    {
        const std::string before = console();
        const size_t asked = count(before, "wait 0");
        if (!send("screen") || !send("wait 0"))
            return {};
        if (!pollUntil([&] { return count(console(), "wait 0") > asked; }, 30s))
            return {};
        std::istringstream lines(console().substr(before.size()));
        std::string dump;
        for (std::string line; std::getline(lines, line);)
            if (line.size() > 22 && line.compare(13, 7, "screen ") == 0)
                dump += line.substr(22) + "\n";
        return dump;
    }
    // The window's frames drawn and shown so far, asked of the console.
    struct Frames {
        long long drawn = -1, shown = -1;
    };
    Frames frames()
    {
        const std::string before = console();
        const size_t asked = count(before, "wait 0");
        Frames f;
        if (!send("frames") || !send("wait 0"))
            return f;
        if (!pollUntil([&] { return count(console(), "wait 0") > asked; }, 30s))
            return f;
        const std::string text = console().substr(before.size());
        // "HH:MM:SS.mmm frames   drawn N shown M"
        const auto at = text.find(" drawn ", text.find(" frames "));
        if (at != std::string::npos)
            std::sscanf(text.c_str() + at, " drawn %lld shown %lld", &f.drawn, &f.shown);
        return f;
    }
    // Polls the screen until one line of its dump holds all of `parts`.
    bool screenShows(const std::vector<std::string>& parts, std::chrono::milliseconds limit)
    {
        return pollUntil(
            [&] {
                std::istringstream lines(screen());
                for (std::string line; std::getline(lines, line);)
                    if (std::all_of(parts.begin(), parts.end(),
                                    [&](const std::string& p) { return line.find(p) != std::string::npos; }))
                        return true;
                return false;
            },
            limit, 500ms);
    }

private:
    static size_t count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    std::filesystem::path m_dir;
    int m_commands = -1;
    peers::ChildProcess m_process;
};

int fail(const std::string& why)
{
    std::fprintf(stderr, "bench_window: %s\n", why.c_str());
    return 1;
}

void printRow(const char* what, const Spent& spent, const char* goal, const std::string& verdict)
{
    std::printf("  %-44s %8.2f %%  %8.2f %%  %9.1f   %-22s %s\n", what, spent.mainCpuPercent, spent.processCpuPercent,
                spent.mainWakesPerSecond, goal, verdict.c_str());
}

std::string verdict(bool met) { return met ? "met" : "MISSED"; }

// The entries of a perf profile that took the most time of their own, by
// thread, library and function: the first kProfileRows lines of perf's report.
constexpr int kProfileRows = 30;
std::string topOfProfile(const std::filesystem::path& data)
{
    const std::string command = "perf report -q --stdio --no-children -g none --sort comm,dso,symbol -i '"
                                + data.string() + "' 2>/dev/null";
    std::string text;
    int rows = 0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::string line;
        for (int c; (c = std::fgetc(pipe)) != EOF;) {
            line += char(c);
            if (c != '\n')
                continue;
            if (line.size() > 1 && rows++ < kProfileRows)
                text += line;
            line.clear();
        }
        ::pclose(pipe);
    }
    return text.empty() ? "perf report gave nothing\n" : text;
}

} // namespace

int main(int argc, char** argv)
{
    auto window = std::chrono::seconds(20);
    auto roomWindow = std::chrono::seconds(60);
    bool keep = false, profile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            window = std::chrono::seconds(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--room-seconds" && i + 1 < argc) {
            roomWindow = std::chrono::seconds(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--profile") {
            profile = true;
        } else if (arg == "--keep") {
            keep = true;
        } else {
            std::fprintf(stderr, "usage: bench_window [--seconds N] [--room-seconds N] [--profile] [--keep]\n");
            return 2;
        }
    }
    for (const char* program : {"Xvfb", "xdotool", "ffplay"})
        if (!XvfbServer::findProgram(program))
            return fail(std::string(program) + " is not installed (packages xvfb, xdotool, ffmpeg)");
    if (profile && !XvfbServer::findProgram("perf"))
        return fail("perf is not installed (package linux-perf)");

    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-window-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return fail("no temporary folder");
    const std::filesystem::path dir = pattern;
    struct Cleanup {
        std::filesystem::path dir;
        bool keep;
        ~Cleanup()
        {
            if (keep) {
                std::printf("run folder kept: %s\n", dir.c_str());
            } else {
                std::error_code ignored;
                std::filesystem::remove_all(dir, ignored);
            }
        }
    } cleanup{dir, keep};

    const std::string loadBefore = loadAverage();
    XvfbServer x(1024, 1400);
    if (x.display().empty())
        return fail("Xvfb did not start");

    peers::ChildProcess sandbox;
    const auto settings = dir / "sandbox-settings.json";
    if (!sandbox.start({VELMORA_SANDBOX_PROGRAM, "--settings", settings.string()}, dir / "sandbox.log"))
        return fail("the sandbox could not be started: " + sandbox.error());
    if (!pollUntil([&] { return readFile(dir / "sandbox.log").find("ready") != std::string::npos; }, 120s))
        return fail("the sandbox was not ready:\n" + readFile(dir / "sandbox.log"));
    // "RTMP server    rtmp://... (demo stream URL)": the stream every room plays.
    std::string streamUrl;
    {
        const std::string log = readFile(dir / "sandbox.log");
        const auto at = log.find("(demo stream ");
        if (at == std::string::npos)
            return fail("the sandbox serves no demo stream:\n" + log);
        const auto start = at + std::strlen("(demo stream ");
        streamUrl = log.substr(start, log.find(')', start) - start);
    }

    Client client(dir, settings);
    const std::string windowId
        = firstLineOf("timeout 90 xdotool search --sync --onlyvisible --name '^Velmora$' 2>/dev/null");
    if (windowId.empty() || !client.running())
        return fail("the client's window did not come up:\n" + client.console() + client.log());
    if (!client.screenShows({"XXLoginCtrl"}, 60s))
        return fail("the login gate did not come up:\n" + client.screen());
    const pid_t pid = client.pid();

    // Logged in, the home tab fills with the demo rooms and their pictures.
    client.send("accountlogin 13800000000 sandbox-password");
    if (!client.screenShows({"Evening songs"}, 90s))
        return fail("the home tab did not list the rooms:\n" + client.screen() + client.log());

    // Idle: the me page once its pictures and counts are in.
    client.send("tab 3");
    if (!client.screenShows({"XXNewPersionCtrl"}, 60s))
        return fail("the me page did not come up:\n" + client.screen());
    std::this_thread::sleep_for(5s);
    Meter idleMeter(pid);
    idleMeter.start();
    std::this_thread::sleep_for(window);
    const Spent idle = idleMeter.stop();

    // The home tab: its banner turns on its own.
    client.send("tab 1");
    if (!client.screenShows({"Evening songs"}, 60s))
        return fail("the home tab did not come back:\n" + client.screen());
    std::this_thread::sleep_for(5s);
    Meter homeMeter(pid);
    homeMeter.start();
    std::this_thread::sleep_for(window);
    const Spent home = homeMeter.stop();

    // Room 80001 from its cell, playing once its picture is up; a first
    // visit's guide lies over it until a tap takes it away.
    client.send("enter 80001");
    if (!client.screenShows({"MediaPlayerView", "picture="}, 150s))
        return fail("the room did not come up with its picture:\n" + client.screen() + client.log());
    pollUntil(
        [&] {
            if (client.screen().find("tag=101010 ") == std::string::npos)
                return true;
            client.send("tap #101010");
            return false;
        },
        30s, 1s);

    // ffplay beside the client's window, at its size, on the same display,
    // playing the same stream with its sound decoded as the client does.
    peers::ChildProcess ffplay;
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const bool ffplayStarted = ffplay.start({"ffplay", "-hide_banner", "-loglevel", "error", "-window_title",
                                             "ffplay-floor", "-x", std::to_string(kWindowWidth), "-y",
                                             std::to_string(kWindowHeight), "-left", "400", "-top", "0", streamUrl},
                                            dir / "ffplay.log");
    ::unsetenv("SDL_AUDIODRIVER");
    if (!ffplayStarted)
        return fail("ffplay could not be started: " + ffplay.error());
    if (firstLineOf("timeout 60 xdotool search --sync --onlyvisible --name '^ffplay-floor$' 2>/dev/null").empty())
        return fail("ffplay's window did not come up:\n" + readFile(dir / "ffplay.log"));
    std::this_thread::sleep_for(5s);
    const std::string loadDuring = loadAverage();
    Meter roomMeter(pid);
    Meter ffplayMeter(ffplay.pid());
    // The frames are asked of the console outside the CPU's window, each
    // taking its own time: the rate is over the wall time between them.
    const Client::Frames framesBefore = client.frames();
    const auto framesFrom = std::chrono::steady_clock::now();
    roomMeter.start();
    ffplayMeter.start();
    std::this_thread::sleep_for(roomWindow);
    const Spent room = roomMeter.stop();
    const Spent floor = ffplayMeter.stop();
    const Client::Frames framesAfter = client.frames();
    const double framesSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - framesFrom).count();
    ffplay.stop();
    // The profile, after the figures: perf's own work is not in them.
    std::string profileText;
    if (profile) {
        const auto data = dir / "perf.data";
        const std::string record = "perf record -q -g -e cpu-clock -F 999 -o '" + data.string() + "' -p "
                                   + std::to_string(pid) + " -- sleep " + std::to_string(roomWindow.count())
                                   + " >'" + (dir / "perf.log").string() + "' 2>&1";
        if (std::system(record.c_str()) != 0)
            profileText = "perf record failed:\n" + readFile(dir / "perf.log");
        else
            profileText = topOfProfile(data);
    }
    const bool stillInRoom = client.screen().find("MediaPlayerView") != std::string::npos;
    // The stream's own pictures a second, as ffprobe reads them.
    const std::string rate = firstLineOf("timeout 30 ffprobe -v error -select_streams v:0 -show_entries "
                                         "stream=avg_frame_rate -of default=nw=1:nk=1 '" + streamUrl + "' 2>/dev/null");
    double picturesPerSecond = 0;
    {
        double num = 0, den = 1;
        if (std::sscanf(rate.c_str(), "%lf/%lf", &num, &den) >= 1 && den > 0)
            picturesPerSecond = num / den;
    }

    if (!idle.ok || !home.ok || !room.ok || !floor.ok)
        return fail("a process ended while it was measured:\n" + client.log());

    std::printf("desktop window under Xvfb, %dx%d at scale 1, against the sandbox; %lld s a figure, %lld s the "
                "room's\n",
                kWindowWidth, kWindowHeight, static_cast<long long>(window.count()),
                static_cast<long long>(roomWindow.count()));
    std::printf("load average: %s before, %s during the room, %s after\n", loadBefore.c_str(), loadDuring.c_str(),
                loadAverage().c_str());
    std::printf("  %-44s %10s  %10s  %9s   %-22s %s\n", "", "main thr.", "process", "wakes/s", "goal", "");
    printRow("idle window (me page)", idle, "0 wake-ups/s", verdict(idle.mainWakesPerSecond == 0));
    printRow("home tab, banner turning", home, "main <= 3 % of a core", verdict(home.mainCpuPercent <= 3));
    const bool floorOk = floor.processCpuPercent > 0;
    const double mainRatio = floorOk ? room.mainCpuPercent / floor.processCpuPercent : 0;
    const double processRatio = floorOk ? room.processCpuPercent / floor.processCpuPercent : 0;
    char mainText[64], processText[64];
    std::snprintf(mainText, sizeof mainText, "%.2fx ffplay: %s", mainRatio, verdict(floorOk && mainRatio <= 1.5).c_str());
    std::snprintf(processText, sizeof processText, "%.2fx ffplay: %s", processRatio,
                  verdict(floorOk && processRatio <= kProcessRatioGoal).c_str());
    printRow("room 80001, demo stream playing", room, "main <= 1.5x ffplay", mainText);
    printRow("", room, "process <= 1.25x ffplay", processText);
    printRow("floor: ffplay, same stream and size", floor, "(main: its display)", "");
    if (framesBefore.drawn >= 0 && framesAfter.drawn >= 0 && framesSeconds > 0) {
        std::printf("  room's frames: %.1f drawn/s, %.1f presented/s; the stream's pictures: %.2f/s "
                    "(goal: presents <= pictures + the animations' own rate)\n",
                    double(framesAfter.drawn - framesBefore.drawn) / framesSeconds,
                    double(framesAfter.shown - framesBefore.shown) / framesSeconds, picturesPerSecond);
    } else {
        std::printf("  room's frames: the console gave no counts\n");
    }
    if (!stillInRoom)
        std::printf("note: the room screen had gone by the end of its measure\n");
    if (profile)
        std::printf("\nprofile of the room's process (perf, cpu-clock, self time):\n%s", profileText.c_str());
    return 0;
}
