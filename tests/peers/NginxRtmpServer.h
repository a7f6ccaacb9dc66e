// A real RTMP server for tests and the sandbox: Debian's nginx with its RTMP
// module, started unprivileged on a free 127.0.0.1 port with a config file
// written into a private folder, recording every published stream to
// "<folder>/record/<stream>.flv", and with a certificate also over TLS. One object per server; start() and stop()
// from one thread (the destructor stops it). Usable outside the tests (the
// sandbox links this library): nothing here depends on GoogleTest.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace peers {

class NginxRtmpServer {
public:
    struct Options {
        std::string application = "live";
        bool record = true;
        // Empty: a fresh folder under the system's temporary folder, removed
        // by stop(); otherwise the folder is kept.
        std::filesystem::path folder;
        // 0: any free port.
        uint16_t port = 0;
        // Both set: nginx also serves rtmps on tlsPort(), a TLS front (its
        // stream module) to the same RTMP server, showing this certificate.
        std::filesystem::path tlsCertificate;
        std::filesystem::path tlsKey;
    };

    NginxRtmpServer();
    explicit NginxRtmpServer(Options options);
    ~NginxRtmpServer();
    NginxRtmpServer(const NginxRtmpServer&) = delete;
    NginxRtmpServer& operator=(const NginxRtmpServer&) = delete;

    // True once nginx accepts connections; false (with error()) when nginx or
    // its RTMP module is missing or it does not come up within 10 s. With a
    // certificate it returns once nginx has logged the end of its own probes of
    // the ports, so what the log holds after start() is the test's own.
    bool start();
    // Stops nginx (SIGQUIT, then SIGKILL after 5 s) and waits for it.
    void stop();
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // The daemon misbehaving, by its pid: crashed (SIGKILL, waited
    // for; the folder and the port stay for restart()), frozen (SIGSTOP) and
    // let go (SIGCONT). While crashed, the port is held by a socket that
    // listens to nothing, so a connection is refused as by a dead server and
    // nothing else on the machine takes the port before restart().
    void crash();
    void freeze();
    void thaw();
    // After crash(): nginx again on the same port and folder; false as start().
    bool restart();

    uint16_t port() const { return m_port; }
    // "rtmp://127.0.0.1:<port>/<application>/<stream>"
    std::string url(const std::string& stream) const;
    // With a certificate: its TLS port, and
    // "rtmps://<host>:<tlsPort>/<application>/<stream>".
    uint16_t tlsPort() const { return m_tlsPort; }
    std::string tlsUrl(const std::string& stream, const std::string& host = "localhost") const;
    std::filesystem::path folder() const { return m_folder; }
    std::filesystem::path recordingPath(const std::string& stream) const;
    // Waits until nginx closed the recording of a stream whose publisher has
    // gone (its "done" marker exists); false after the timeout.
    bool waitForRecording(const std::string& stream, std::chrono::milliseconds timeout) const;
    std::string errorLog() const;
    const std::string& error() const { return m_error; }

    // Where Debian installs them; empty when absent.
    static std::string nginxBinary();
    static std::string rtmpModule();
    static std::string streamModule();

    // A self-signed certificate made out to "localhost" alone and its key,
    // made by Debian's openssl into the folder; false when openssl failed.
    static bool makeSelfSignedCertificate(const std::filesystem::path& folder, std::filesystem::path& certificate,
                                          std::filesystem::path& key);

private:
    // nginx logs a connection's end a moment after it closes, later on a busy
    // machine. Past this the log is read as it stands.
    static constexpr std::chrono::seconds kProbesLoggedWait{5};

    bool launch();
    void waitForProbesLogged() const;
    void holdPort();
    void releasePort();
    void writeConfig() const;

    Options m_options;
    std::filesystem::path m_folder;
    bool m_ownFolder = false;
    uint16_t m_port = 0;
    uint16_t m_tlsPort = 0;
    pid_t m_pid = -1;
    int m_portHold = -1; // the port's holder while crashed
    std::string m_error;
};

// A port on 127.0.0.1 that was free a moment ago.
uint16_t freeLoopbackPort();

} // namespace peers
