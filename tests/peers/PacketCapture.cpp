#include "peers/PacketCapture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace peers {

// dumpcap reports "Packets: N" on its output each time it has written
// packets to the file; the last N, or -1 before the first report.
long PacketCapture::packetCount() const
{
    const std::string text = m_dumpcap.output();
    size_t at = text.rfind("Packets: ");
    if (at == std::string::npos)
        return -1;
    return std::strtol(text.c_str() + at + 9, nullptr, 10);
}

bool PacketCapture::probeUntilCounted(long beyond) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        sendProbe();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (packetCount() > beyond)
            return true;
    }
    return false;
}

void PacketCapture::sendProbe() const
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_probePort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, "probe", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
}

bool PacketCapture::start(const std::vector<uint16_t>& ports)
{
    m_probePort = DebianProgram::freeTcpPort();
    std::string filter = "udp port " + std::to_string(m_probePort);
    for (uint16_t port : ports)
        filter += " or port " + std::to_string(port);
    // Capturing needs the caller's rights; the file is ours alone.
    if (!m_dumpcap.start({"/usr/bin/dumpcap", "-i", "lo", "-f", filter, "-w", file()},
                         m_folder + "/dumpcap.log", DebianProgram::Rights::Caller))
        return false;
    m_running = true;
    // "Capturing on" comes before the filter is live: probe until a packet
    // has been written.
    return m_dumpcap.waitForOutput("Capturing on") && probeUntilCounted(0);
}

void PacketCapture::stop()
{
    if (!m_running)
        return;
    // One more probe, written after everything sent before it.
    probeUntilCounted(packetCount());
    m_dumpcap.stop();
    m_running = false;
}

std::string PacketCapture::decode(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> argv{"/usr/bin/tshark", "-r", file()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return DebianProgram::runToEnd(argv, std::chrono::seconds(30));
}

} // namespace peers
