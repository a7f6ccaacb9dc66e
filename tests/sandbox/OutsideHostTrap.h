// Where the programs a test starts would go outside the machine: a loopback
// listener named as their HTTP and HTTPS proxy (the proxy variables libcurl
// and FFmpeg read), with every loopback address exempt. A request for any
// other host reaches it instead of the network; it keeps the request's first
// line ("CONNECT anchor.velmora.com:19000 HTTP/1.1", "GET http://...") and
// answers 502, so the program sees a failure and the test sees the host.
// Installing it sets the variables of this process, which the children it
// starts then inherit; the destructor restores them. Test thread only; the
// listener runs on a thread of its own.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class OutsideHostTrap {
public:
    OutsideHostTrap();
    ~OutsideHostTrap();
    OutsideHostTrap(const OutsideHostTrap&) = delete;
    OutsideHostTrap& operator=(const OutsideHostTrap&) = delete;

    // False when no listener could be opened (nothing is trapped then).
    bool ok() const { return m_listenFd >= 0; }
    // The first line of every request that came, in order of arrival.
    std::vector<std::string> requests() const;

private:
    void run();
    void serve(int connection);

    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    std::map<std::string, std::optional<std::string>> m_savedEnvironment;
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};
