// The send device's equalizer settings and, once set up for a format, the
// equalizer itself. With 0 bands (the engine's only setting) there is no
// equalizer and processing leaves samples untouched. Used under the send
// device's audio mutex.
#pragma once

#include <cstdint>
#include <memory>

#include "QXVideo/device/CEqualizer.h"

namespace cohost {

class CEqualizerHolder {
public:
    // 0, 10, 15, 25 or 31; other counts are refused (answer 0).
    int32_t SetBandCount(int32_t aiBands);
    // Answers 1 when an equalizer exists afterwards.
    int32_t Setup(int32_t aiChannels, uint32_t auSamplesPerSec);
    // aiBand −1 is the preamp; bands and channels outside the table are refused.
    int32_t SetBandValue(int32_t aiBand, int32_t aiChannel, float afValue);
    void Process(int16_t* apSamples, int32_t aiByteLength);
    void Free();

    bool IsActive() const { return mbActive; }
    int32_t GetBandCount() const { return miBandCount; }
    double GetBandWidth() const { return mdBandWidth; }
    double GetBandCentre(int32_t aiBand) const { return mdCentres[aiBand]; }
    float GetBandValue(int32_t aiBand, int32_t aiChannel) const { return mfBandValues[aiChannel][aiBand]; }
    float GetPreampValue(int32_t aiChannel) const { return mfPreamp[aiChannel]; }
    const CEqualizer* GetEqualizer() const { return mpEqualizer.get(); }

private:
    std::unique_ptr<CEqualizer> mpEqualizer;
    bool mbActive = false;
    int32_t miBandCount = 0;
    double mdBandWidth = 1.0;
    double mdCentres[CEqualizer::MAX_BANDS] = {};
    float mfPreamp[2] = { 1.0f, 1.0f };
    float mfBandValues[2][CEqualizer::MAX_BANDS] = {};
};

} // namespace cohost
