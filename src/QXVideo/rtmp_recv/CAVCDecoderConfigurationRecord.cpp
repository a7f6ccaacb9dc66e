/*
 * Reads the length fields by hand and checks each against the bytes given before anything is
 * copied. The stored sets are cleared first, so a record that is too short leaves both empty,
 * while a null one leaves the earlier sets in place.
 */
#include "QXVideo/rtmp_recv/CAVCDecoderConfigurationRecord.h"

#include "QXVideo/EngineLog.h"

namespace cohost {

int32_t CAVCDecoderConfigurationRecord::OnData(const uint8_t* apRecord, uint32_t auLength)
{
    if (!apRecord) return -1;
    EngineLog("CAVCDecoderConfigurationRecord::OnData 1");
    mwSpsLength = 0;
    mvecSps.clear();
    EngineLog("CAVCDecoderConfigurationRecord::OnData 2");
    mwPpsLength = 0;
    mvecPps.clear();
    EngineLog("CAVCDecoderConfigurationRecord::OnData 3");
    // version, profile, compatibility, level, length size, SPS count, SPS length
    if (auLength < 8) return -1;
    // With an SPS of 20 bytes and a PPS of 4, the PPS length sits at 8 + 20 + 1 = 29, the PPS
    // starts at 31 and the answer is 35.
    const uint16_t wSps = uint16_t(apRecord[6] << 8 | apRecord[7]);
    // the SPS, the PPS count, the PPS length
    const uint64_t uPpsLengthAt = 8ull + wSps + 1;
    if (uPpsLengthAt + 2 > auLength) return -1;
    const uint16_t wPps = uint16_t(apRecord[uPpsLengthAt] << 8 | apRecord[uPpsLengthAt + 1]);
    if (uint64_t(wSps) + wPps + 11 > auLength) return -1;
    mwSpsLength = wSps;
    mwPpsLength = wPps;
    mvecSps.assign(apRecord + 8, apRecord + 8 + wSps);
    mvecPps.assign(apRecord + uPpsLengthAt + 2, apRecord + uPpsLengthAt + 2 + wPps);
    EngineLog("CAVCDecoderConfigurationRecord::OnData 31");
    return int32_t(wSps) + wPps + 11;
}

} // namespace cohost
