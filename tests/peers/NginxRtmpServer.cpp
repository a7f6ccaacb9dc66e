/*
 * Runs nginx as a direct child process in a folder holding its config, log and recordings. start()
 * prepares the folder, picks ports and calls launch(), which writes the config, forks and probes
 * until the ports answer. m_pid tells whether a child is there to signal or reap, and m_folder and
 * m_port outlast a crash so that restart() can launch again in place. After crash() a bound but
 * silent socket keeps the port, and it is let go only once the new launch has ended.
 */
#include "peers/NginxRtmpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace peers {

namespace {

// A successful probe is a real connection that nginx logs, which is why launch() waits for those
// log lines afterwards.
bool canConnect(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

} // namespace

// Binding to port 0 makes the kernel choose, and getsockname() reads the choice back. The socket
// is closed before returning, so another process can take the port; start() copes by retrying.
// Returns 0 on failure.
uint16_t freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

std::string NginxRtmpServer::nginxBinary()
{
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (access(path, X_OK) == 0)
            return path;
    return {};
}

std::string NginxRtmpServer::rtmpModule()
{
    const char* path = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
    return access(path, R_OK) == 0 ? path : std::string();
}

std::string NginxRtmpServer::streamModule()
{
    const char* path = "/usr/lib/nginx/modules/ngx_stream_module.so";
    return access(path, R_OK) == 0 ? path : std::string();
}

bool NginxRtmpServer::makeSelfSignedCertificate(const std::filesystem::path& folder,
                                                std::filesystem::path& certificate, std::filesystem::path& key)
{
    // Both paths are set before openssl runs, so they are filled in even when the result is false.
    certificate = folder / "server.crt";
    key = folder / "server.key";
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                                " -addext subjectAltName=DNS:localhost -keyout '"
                                + key.string() + "' -out '" + certificate.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(certificate) && std::filesystem::exists(key);
}

NginxRtmpServer::NginxRtmpServer()
    : NginxRtmpServer(Options{})
{
}

NginxRtmpServer::NginxRtmpServer(Options options)
    : m_options(std::move(options))
{
}

NginxRtmpServer::~NginxRtmpServer()
{
    stop();
}

std::string NginxRtmpServer::url(const std::string& stream) const
{
    // Meaningful only after start() has chosen the port.
    return "rtmp://127.0.0.1:" + std::to_string(m_port) + "/" + m_options.application + "/" + stream;
}

std::string NginxRtmpServer::tlsUrl(const std::string& stream, const std::string& host) const
{
    return "rtmps://" + host + ":" + std::to_string(m_tlsPort) + "/" + m_options.application + "/" + stream;
}

std::filesystem::path NginxRtmpServer::recordingPath(const std::string& stream) const
{
    // The name is predictable because the config turns record_unique off, so nginx adds no suffix
    // to the stream's name.
    return m_folder / "record" / (stream + ".flv");
}

std::string NginxRtmpServer::errorLog() const
{
    // A missing log reads as an empty string, so this can be called before nginx has written
    // anything.
    std::ifstream in(m_folder / "error.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void NginxRtmpServer::writeConfig() const
{
    const std::string folder = m_folder.string();
    std::ofstream conf(m_folder / "nginx.conf");
    const bool tls = !m_options.tlsCertificate.empty() && !m_options.tlsKey.empty();
    // nginx accepts load_module only ahead of the configuration blocks, so these lines must stay
    // at the top.
    conf << "load_module " << rtmpModule() << ";\n";
    if (tls)
        conf << "load_module " << streamModule() << ";\n";
    // With no daemon and no master process, nginx stays the very process that was forked. The pid
    // held here is then the server itself, and signals and waitpid() act on it directly.
    conf
         << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << folder << "/nginx.pid;\n"
         << "error_log " << folder << "/error.log info;\n"
         << "events { worker_connections 128; }\n"
         << "rtmp {\n  server {\n    listen 127.0.0.1:" << m_port << ";\n    chunk_size 4096;\n"
         << "    application " << m_options.application << " {\n      live on;\n"
         << "      allow publish 127.0.0.1;\n      deny publish all;\n      allow play all;\n";
    // nginx runs touch when it has closed a recording; the resulting "<stream>.flv.done" file is
    // what waitForRecording() looks for.
    if (m_options.record) {
        conf << "      record all;\n      record_path " << folder << "/record;\n"
             << "      record_unique off;\n"
             << "      exec_record_done /usr/bin/touch $path.done;\n";
    }
    conf << "    }\n  }\n}\n";
    if (tls) {
        conf << "stream {\n  server {\n    listen 127.0.0.1:" << m_tlsPort << " ssl;\n"
             << "    ssl_certificate " << m_options.tlsCertificate.string() << ";\n"
             << "    ssl_certificate_key " << m_options.tlsKey.string() << ";\n"
             << "    proxy_pass 127.0.0.1:" << m_port << ";\n  }\n}\n";
    }
}

bool NginxRtmpServer::launch()
{
    writeConfig();
    // These strings are made before the fork, leaving the child only setpgid and exec to call.
    const std::string binary = nginxBinary();
    const std::string prefix = m_folder.string() + "/";
    const std::string conf = (m_folder / "nginx.conf").string();
    const std::string log = (m_folder / "error.log").string();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The child: its own process group so that nothing it starts outlives it.
        setpgid(0, 0);
        // The -e option names the log for messages nginx writes before it has read its config, so
        // early failures also appear in errorLog().
        execl(binary.c_str(), binary.c_str(), "-e", log.c_str(), "-p", prefix.c_str(), "-c", conf.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    m_pid = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Checked before the probe: if another process owns the port, nginx exits while that
        // process would still answer a connection. waitpid() has reaped the child here, so the pid
        // must be forgotten before anything signals it.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            m_pid = -1;
            return false;  // it exited: most likely the port was taken meanwhile
        }
        if (canConnect(m_port) && (m_tlsPort == 0 || canConnect(m_tlsPort))) {
            waitForProbesLogged();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
}

void NginxRtmpServer::waitForProbesLogged() const
{
    // The plain probe's end is its "disconnect", the TLS probe's a close in the
    // handshake; the two may be logged in either order. A plain server's log
    // is read by no test, so it is not waited for.
    if (m_tlsPort == 0)
        return;
    const auto logged = [this] {
        const std::string log = errorLog();
        return log.find("disconnect") != std::string::npos && log.find("SSL handshaking") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + kProbesLoggedWait;
    // The log is read anew every 5 ms. Running out of time is not an error, and launch() still
    // reports success.
    while (!logged() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool NginxRtmpServer::start()
{
    // Calling start() on a running server replaces it, and a temporary folder from the earlier run
    // is removed.
    stop();
    m_error.clear();
    if (nginxBinary().empty() || rtmpModule().empty()) {
        m_error = "nginx or its RTMP module is not installed (nginx-light, libnginx-mod-rtmp)";
        return false;
    }
    const bool tls = !m_options.tlsCertificate.empty() && !m_options.tlsKey.empty();
    if (tls && streamModule().empty()) {
        m_error = "nginx's stream module is not installed (libnginx-mod-stream)";
        return false;
    }
    if (m_options.folder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-rtmp-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated
        // buffer.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) {
            m_error = "cannot make a folder for nginx";
            return false;
        }
        m_folder = buffer.data();
        // Marks the folder for removal by stop(); a folder given in the options is never deleted.
        m_ownFolder = true;
    } else {
        m_folder = m_options.folder;
        m_ownFolder = false;
    }
    std::error_code ec;
    std::filesystem::create_directories(m_folder / "record", ec);
    // A free port may be taken before nginx binds it, so up to five launches are tried with new
    // ports. A port fixed in the options gets one attempt, since repeating it would meet the same
    // conflict.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = m_options.port ? m_options.port : freeLoopbackPort();
        m_tlsPort = tls ? freeLoopbackPort() : 0;
        // The two ports are found one after the other with the first socket already closed, so the
        // kernel may return the same number twice; such a pair is skipped.
        if (m_port && (!tls || (m_tlsPort && m_tlsPort != m_port)) && launch())
            return true;
        if (m_options.port)
            break;
    }
    m_error = "nginx did not start: " + errorLog();
    return false;
}

void NginxRtmpServer::stop()
{
    // May be called repeatedly or without a running server: each part checks whether it has
    // anything to undo. Recordings and the log in a temporary folder are deleted here, so they
    // must be read first.
    releasePort();
    if (m_pid > 0) {
        kill(m_pid, SIGCONT); // a frozen daemon takes no signal but this one
        kill(m_pid, SIGQUIT);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        // Zero means the child is still running; any other result ends the wait.
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                // The negative pid addresses the process group the child made for itself, which
                // includes helpers it started. The second call reaches nginx even if that group
                // does not exist.
                kill(-m_pid, SIGKILL);
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pid = -1;
    }
    if (m_ownFolder && !m_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        m_folder.clear();
        m_ownFolder = false;
    }
}

void NginxRtmpServer::crash()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGCONT);
    ::kill(m_pid, SIGKILL);
    int status = 0;
    // nginx must be gone before holdPort() runs, because its listening socket would make the bind
    // fail. SIGKILL cannot be caught, so the wait needs no deadline.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    holdPort();
}

// Both the holder and nginx bind with SO_REUSEADDR, which lets nginx bind the
// port the holder keeps (it does not listen) and the holder go only once
// nginx has it: no moment is left for another process to take it.
void NginxRtmpServer::holdPort()
{
    releasePort();
    // Failure is silent: the port is simply not held, and restart() still tries to use it.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const int on = 1;
    // Must be set before bind() to have an effect on it.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(m_port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return;
    }
    m_portHold = fd;
}

void NginxRtmpServer::releasePort()
{
    if (m_portHold >= 0)
        close(m_portHold);
    // Resetting to -1 makes repeated calls harmless and avoids closing a descriptor number that
    // has since been reused.
    m_portHold = -1;
}

void NginxRtmpServer::freeze()
{
    // A stopped process still counts as running() here. The kernel goes on completing TCP
    // handshakes for its listening socket, so clients can connect but get no answer.
    if (m_pid > 0)
        ::kill(m_pid, SIGSTOP);
}

void NginxRtmpServer::thaw()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
}

bool NginxRtmpServer::restart()
{
    // Refuses while a server is running, or when there is no folder or port to return to, as
    // before the first start() or after stop() has removed a temporary folder.
    if (m_pid > 0 || m_folder.empty() || m_port == 0)
        return false;
    m_error.clear();
    const bool started = launch();
    // Released after launch() on purpose: closing the holder earlier would leave the port open to
    // others. It is released after a failed launch too.
    releasePort();
    if (started)
        return true;
    m_error = "nginx did not start again: " + errorLog();
    return false;
}

bool NginxRtmpServer::waitForRecording(const std::string& stream, std::chrono::milliseconds timeout) const
{
    // The marker appears only when Options::record is on; without recording this waits out the
    // full timeout.
    const auto marker = m_folder / "record" / (stream + ".flv.done");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // The error_code overload turns a file system error into "not there yet" instead of an
        // exception.
        std::error_code ec;
        if (std::filesystem::exists(marker, ec))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace peers
