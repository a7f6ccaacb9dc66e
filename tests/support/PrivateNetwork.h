// A network of the test program's own, where a test may drop a loopback
// port's packets without touching the machine's: main() calls
// PrivateNetwork::enter first, which (as root) moves the program into a new
// network namespace and starts it again there, so that every thread, those
// started by static initialisation too, lives in it; its loopback is brought
// up. Without root the program stays where it is and unavailableReason()
// says why, for the cases to skip.
//
// DroppedTcpPort silently drops every packet to and from a TCP port on the
// loopback (nftables; no reset, no ICMP): a peer that has gone silent. The
// rule goes when letThrough() is called or the object ends. One thread.
#pragma once

#include "peers/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace test_support {

class PrivateNetwork {
public:
    // Set in the environment of the program started again inside the
    // namespace: it is there, and does not start itself a third time.
    static constexpr const char* kInsideVariable = "VELMORA_PRIVATE_NETWORK";

    static void enter(char** argv)
    {
        if (std::getenv(kInsideVariable) == nullptr) {
            if (::geteuid() != 0) {
                reason() = "needs root for a network namespace of its own";
                return;
            }
            if (::unshare(CLONE_NEWNET) != 0) {
                reason() = std::string("no network namespace: ") + std::strerror(errno);
                return;
            }
            ::setenv(kInsideVariable, "1", 1);
            ::execv("/proc/self/exe", argv);
            // Not started again: this thread is inside, the others are not.
            reason() = std::string("could not start again in the namespace: ") + std::strerror(errno);
            return;
        }
        if (!bringLoopbackUp())
            reason() = std::string("the namespace's loopback stays down: ") + std::strerror(errno);
        else if (nftPath().empty())
            reason() = "nft (Debian package nftables) is not installed";
    }

    // Empty when the program runs in its own network with nft at hand.
    static std::string unavailableReason()
    {
        if (reason().empty() && std::getenv(kInsideVariable) == nullptr)
            return "PrivateNetwork::enter was not called from main";
        return reason();
    }

    // The TCP segments this network has sent again (RetransSegs; the count is
    // the namespace's, so only this program's): a segment that went
    // unacknowledged is counted once TCP sends it again. -1 when unreadable.
    static long retransmittedSegments()
    {
        std::ifstream snmp("/proc/net/snmp");
        std::string names, values;
        for (std::string line; std::getline(snmp, line);) {
            if (line.rfind("Tcp:", 0) != 0)
                continue;
            if (names.empty())
                names = line;
            else
                values = line;
        }
        std::istringstream nameWords(names), valueWords(values);
        for (std::string name, value; nameWords >> name && valueWords >> value;)
            if (name == "RetransSegs")
                return std::strtol(value.c_str(), nullptr, 10);
        return -1;
    }

    static std::string nftPath()
    {
        for (const char* path : {"/usr/sbin/nft", "/sbin/nft", "/usr/bin/nft"})
            if (::access(path, X_OK) == 0)
                return path;
        return {};
    }

private:
    static std::string& reason()
    {
        static std::string text;
        return text;
    }

    static bool bringLoopbackUp()
    {
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (s < 0)
            return false;
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
        if (up && (request.ifr_flags & IFF_UP) == 0) {
            request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
            up = ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
        }
        ::close(s);
        return up;
    }
};

class DroppedTcpPort {
public:
    DroppedTcpPort() = default;
    ~DroppedTcpPort() { letThrough(); }
    DroppedTcpPort(const DroppedTcpPort&) = delete;
    DroppedTcpPort& operator=(const DroppedTcpPort&) = delete;

    // Drops what comes in on the loopback to or from the port (on the
    // loopback that is both directions of every connection). False, with
    // error() set, when nft failed.
    bool drop(uint16_t port)
    {
        const std::string p = std::to_string(port);
        if (!nft("add table inet " + table() + "; add chain inet " + table()
                 + " input { type filter hook input priority -300; policy accept; }; add rule inet " + table()
                 + " input tcp dport " + p + " drop; add rule inet " + table() + " input tcp sport " + p
                 + " drop"))
            return false;
        m_dropping = true;
        return true;
    }

    bool letThrough()
    {
        if (!m_dropping)
            return true;
        m_dropping = false;
        return nft("delete table inet " + table());
    }

    bool dropping() const { return m_dropping; }
    const std::string& error() const { return m_error; }

private:
    static std::string table() { return "velmora_dropped_port"; }

    bool nft(const std::string& commands)
    {
        const auto log = std::filesystem::temp_directory_path() / ("velmora-nft-" + std::to_string(::getpid()) + ".log");
        peers::ChildProcess run;
        bool ok = run.start({PrivateNetwork::nftPath(), commands}, log)
            && run.wait(std::chrono::seconds(10)) && run.exitStatus() == 0;
        if (!ok)
            m_error = "nft " + commands + " failed: " + run.error();
        std::error_code ignored;
        std::filesystem::remove(log, ignored);
        return ok;
    }

    bool m_dropping = false;
    std::string m_error;
};

} // namespace test_support
