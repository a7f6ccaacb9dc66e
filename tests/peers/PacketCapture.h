// A dumpcap capture on the loopback interface limited to the given ports,
// read back with tshark. start() returns once packets are really being
// written (it sends probe datagrams to a port of its own until dumpcap
// reports one written), so nothing a test sends afterwards is missed; stop()
// likewise waits for a last probe. One owner thread.
#pragma once

#include "peers/DebianProgram.h"

#include <string>
#include <vector>

namespace peers {

class PacketCapture {
public:
    explicit PacketCapture(std::string folder) : m_folder(std::move(folder)) {}
    ~PacketCapture() { stop(); }

    // Captures TCP and UDP traffic on the ports; false when dumpcap does not
    // start or the capture does not become live within 5 s.
    bool start(const std::vector<uint16_t>& ports);
    // Waits until the file has grown past what it held (the last packets are
    // written), then stops dumpcap.
    void stop();

    // tshark over the capture with the given extra arguments (decode-as,
    // display filter, fields); its standard output.
    std::string decode(const std::vector<std::string>& arguments) const;
    std::string file() const { return m_folder + "/capture.pcapng"; }
    std::string log() const { return m_dumpcap.output(); }

private:
    long packetCount() const;
    bool probeUntilCounted(long beyond) const;
    void sendProbe() const;

    std::string m_folder;
    uint16_t m_probePort = 0;
    DebianProgram m_dumpcap;
    bool m_running = false;
};

} // namespace peers
