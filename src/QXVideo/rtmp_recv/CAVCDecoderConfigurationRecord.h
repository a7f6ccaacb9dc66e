// Reads an AVC sequence header (ISO 14496-15 AVCDecoderConfigurationRecord)
// for the RTMP receiver: how long its first SPS and PPS make it, and those two
// parameter sets, which the receiver puts in front of key frames that do not
// carry their own (a publisher with global headers sends them only here).
// Called on the pull thread.
#pragma once

#include <cstdint>
#include <vector>

namespace cohost {

class CAVCDecoderConfigurationRecord {
public:
    // Answers SPS length + PPS length + 11, or −1 when the record is missing or
    // shorter than the lengths it declares.
    int32_t OnData(const uint8_t* apRecord, uint32_t auLength);

    uint16_t GetSpsLength() const { return mwSpsLength; }
    uint16_t GetPpsLength() const { return mwPpsLength; }
    const std::vector<uint8_t>& GetSps() const { return mvecSps; }
    const std::vector<uint8_t>& GetPps() const { return mvecPps; }

private:
    std::vector<uint8_t> mvecSps;
    std::vector<uint8_t> mvecPps;
    uint16_t mwSpsLength = 0;
    uint16_t mwPpsLength = 0;
};

} // namespace cohost
