// Measures an AVC sequence header (ISO 14496-15 AVCDecoderConfigurationRecord)
// for the RTMP receiver: how long its first SPS and PPS make it. The parameter
// sets are not kept: the receive side's decoder reads them in band. Called on
// the pull thread.
#pragma once

#include <cstdint>

namespace cohost {

class CAVCDecoderConfigurationRecord {
public:
    // Answers SPS length + PPS length + 11, or −1 when the record is missing or
    // shorter than the lengths it declares.
    int32_t OnData(const uint8_t* apRecord, uint32_t auLength);

    uint16_t GetSpsLength() const { return mwSpsLength; }
    uint16_t GetPpsLength() const { return mwPpsLength; }

private:
    uint16_t mwSpsLength = 0;
    uint16_t mwPpsLength = 0;
};

} // namespace cohost
