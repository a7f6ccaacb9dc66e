// A PulseAudio daemon of the test's own: a null sink ("velmora_null") whose
// monitor records what the sink plays, on a socket in a private folder, so a
// test hears what a real sound server plays and no desktop session is
// touched. The daemon runs as the test's own user (CI runs as root, where it
// only warns) and is stopped by its process id at the end. The recorder reads
// the monitor on a thread of its own and notes when each piece came, so a
// test can tell when a sample was played on the steady clock.
#pragma once

#include "support/PollFiles.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <fcntl.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace private_pulse {

constexpr const char* kSink = "velmora_null";

class Server {
public:
    Server()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-pulse-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            m_why = "no private folder";
            return;
        }
        m_dir = pattern;
        launch();
    }
    // The daemon's process, for a test that freezes or kills it.
    pid_t pid() const { return m_pid; }
    void freeze() { signal(SIGSTOP); }
    void thaw() { signal(SIGCONT); }
    // Gone at once, as a crash would leave it: its socket file stays.
    void killNow()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    // A new daemon on the same socket; true once it answers. With `sinks`,
    // its null sinks are those, loaded in that order: the first is its
    // default (a daemon configured otherwise than the one that went).
    bool restart(std::vector<std::string> sinks = {kSink})
    {
        stop();
        m_why.clear();
        m_sinks = std::move(sinks);
        launch();
        return running();
    }
    ~Server()
    {
        stop();
        ::unsetenv("PULSE_SERVER");
        if (!m_dir.empty() && m_why.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
    }
    bool running() const { return m_pid > 0 && m_why.empty(); }
    const std::string& why() const { return m_why; }

private:
    void launch()
    {
        const std::string socket = m_dir + "/native";
        // Without rewinds: a null sink that rewinds plays at a fraction of
        // real time once a stream has come and gone (PulseAudio 16).
        const std::string protocolArg = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
        std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--system=false",
                                         "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                                         "--log-target=file:" + m_dir + "/log"};
        for (const std::string& sink : m_sinks) {
            args.push_back("-L");
            args.push_back("module-null-sink sink_name=" + sink + " rate=44100 channels=2 format=s16le norewinds=1");
        }
        args.push_back("-L");
        args.push_back(protocolArg);
        // The daemon keeps its state and runtime files in the private folder.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) && entry.rfind("XDG_RUNTIME_DIR=", 0) && entry.rfind("PULSE_", 0) &&
                entry.rfind("XDG_CONFIG_HOME=", 0))
                env.push_back(entry);
        }
        for (const char* name : {"HOME=", "XDG_RUNTIME_DIR=", "PULSE_RUNTIME_PATH=", "PULSE_STATE_PATH=",
                                 "XDG_CONFIG_HOME="})
            env.push_back(name + m_dir);
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (!spawn(argv, envp)) {
            m_pid = -1;
            m_why = "pulseaudio is not installed (scripts/install-deps.sh installs it)";
            return;
        }
        // The client library finds the server through this for the test's lifetime.
        ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        const bool up = test_support::pollUntil(
            [&] {
                int status = 0;
                if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_pid = -1;
                    return true;
                }
                return canConnect();
            },
            std::chrono::seconds(15), std::chrono::milliseconds(50));
        if (!up || m_pid < 0) {
            m_why = "pulseaudio did not start (see " + m_dir + "/log)";
            stop();
        }
    }
    // The daemon reads nothing and writes only its log file: a test that
    // dies (a sanitizer's report ends it at once) leaves no daemon holding its
    // output open, which its runner would wait on until its time-out. It dies
    // with the thread that started it, frozen or not.
    bool spawn(std::vector<char*>& argv, std::vector<char*>& envp)
    {
        const pid_t parent = ::getpid();
        int failed[2];
        if (::pipe2(failed, O_CLOEXEC) != 0)
            return false;
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(failed[0]);
            ::close(failed[1]);
            return false;
        }
        if (pid == 0) {
            // Only async-signal-safe calls from here.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            const int none = ::open("/dev/null", O_RDWR);
            if (none < 0)
                ::_exit(127);
            ::dup2(none, 0);
            ::dup2(none, 1);
            ::dup2(none, 2);
            ::execvpe("pulseaudio", argv.data(), envp.data());
            const int error = errno;
            (void)!::write(failed[1], &error, sizeof error);
            ::_exit(127);
        }
        ::close(failed[1]);
        int error = 0;
        ssize_t n;
        do {
            n = ::read(failed[0], &error, sizeof error);
        } while (n < 0 && errno == EINTR);
        ::close(failed[0]);
        m_pid = pid;
        if (n == sizeof error) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            return false;
        }
        return true;
    }
    void signal(int number)
    {
        if (m_pid > 0)
            ::kill(m_pid, number);
    }
    static bool canConnect()
    {
        pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, 44100, 2};
        int error = 0;
        pa_simple* probe =
            pa_simple_new(nullptr, "velmora-test", PA_STREAM_RECORD, nullptr, "probe", &sampleFormat, nullptr, nullptr, &error);
        if (!probe)
            return false;
        pa_simple_free(probe);
        return true;
    }
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::kill(m_pid, SIGCONT);  // a frozen daemon hears it too
        int status = 0;
        const bool gone = test_support::pollUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; },
                                                  std::chrono::seconds(5), std::chrono::milliseconds(20));
        if (!gone) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

    pid_t m_pid = -1;
    std::vector<std::string> m_sinks{kSink};
    std::string m_dir;
    std::string m_why;
};

// Everything a null sink plays (the first daemon's, unless named), left
// channel, from its start until stop().
class MonitorRecorder {
public:
    explicit MonitorRecorder(const std::string& sink = kSink)
    {
        pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, 44100, 2};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = uint32_t(pa_usec_to_bytes(5000, &sampleFormat));
        int error = 0;
        const std::string monitor = sink + ".monitor";
        m_stream = pa_simple_new(nullptr, "velmora-test", PA_STREAM_RECORD, monitor.c_str(), "monitor", &sampleFormat,
                                 nullptr, &attr, &error);
        if (m_stream)
            m_thread = std::thread([this] { run(); });
    }
    ~MonitorRecorder() { stop(); }
    bool ok() const { return m_stream != nullptr; }
    std::vector<int16_t> stop()
    {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_stream) {
            pa_simple_free(m_stream);
            m_stream = nullptr;
        }
        std::lock_guard hold(m_lock);
        return m_left;
    }
    // Whether a sample louder than `level` has been heard yet.
    bool heardAbove(int level)
    {
        std::lock_guard hold(m_lock);
        return std::any_of(m_left.begin(), m_left.end(), [&](int16_t s) { return std::abs(int(s)) > level; });
    }
    // When the sink played sample i of the recording: each read from the
    // one holding it on says it was played no later than the read's time
    // less the samples read since, at the sink's steady pace; the earliest of
    // them (over about a second) is the answer. A reader woken late makes one
    // read late, not the answer. Late by at most the monitor's own fragment
    // (5 ms) and the reader's wake-up.
    std::chrono::steady_clock::time_point playedAt(size_t i)
    {
        std::lock_guard hold(m_lock);
        auto it = std::upper_bound(m_reads.begin(), m_reads.end(), i,
                                   [](size_t at, const Read& r) { return at < r.end; });
        if (it == m_reads.end())
            return m_reads.empty() ? std::chrono::steady_clock::time_point{} : m_reads.back().at;
        auto earliest = std::chrono::steady_clock::time_point::max();
        for (auto last = it + std::min<std::ptrdiff_t>(200, m_reads.end() - it); it != last; ++it) {
            const double after = double(it->end - 1 - i) / 44100.0;
            earliest = std::min(earliest, it->at - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(after)));
        }
        return earliest;
    }

private:
    struct Read {
        size_t end;  // samples read so far
        std::chrono::steady_clock::time_point at;
    };

    void run()
    {
        std::vector<int16_t> piece(220 * 2);
        int error = 0;
        while (!m_quit && pa_simple_read(m_stream, piece.data(), piece.size() * 2, &error) >= 0) {
            const auto at = std::chrono::steady_clock::now();
            std::lock_guard hold(m_lock);
            for (size_t i = 0; i < piece.size(); i += 2)
                m_left.push_back(piece[i]);
            m_reads.push_back({m_left.size(), at});
        }
    }

    pa_simple* m_stream = nullptr;
    std::atomic<bool> m_quit{false};
    std::mutex m_lock;
    std::vector<int16_t> m_left;
    std::vector<Read> m_reads;
    std::thread m_thread;
};

} // namespace private_pulse
