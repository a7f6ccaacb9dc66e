// The audio source of a send channel: each captured block of 16-bit PCM is
// tested for silence, encoded with the channel's codec and sent in packs of
// encoded frames. Runs on the sending thread; fixed buffers, nothing allocated
// per block. Not a capture device: the client hands the blocks in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QXVideo/device/CInputDevice.h"
#include "QXVideo/device/CSilenceDetector.h"

namespace cohost {

class CAudioInputDevice : public CInputDevice {
public:
    static constexpr int32_t PACK_BUFFER_BYTES = 2048;
    static constexpr int32_t SCRATCH_BYTES = 8192;

    CAudioInputDevice() = default;

    // Never called: the client, not the engine, captures.
    int32_t OpenDevice() override { return 0; }
    int32_t CloseDevice() override;

    void SetFramesPerPack(int32_t aiCaptureBlockBytes, int32_t aiFramesPerPack);
    void SetFormat(uint16_t awChannels, uint32_t adwSamplesPerSec, uint16_t awBitsPerSample);
    // The FIR pre-filter runs only when it has a table of c[0 … taps/2].
    void SetPreFilter(bool abOn) { mbPreFilterOn = abOn; }
    void SetPreFilterCoefficients(const std::vector<int32_t>& avecCoefficients, int32_t aiTaps);
    void SetOptionValue(int32_t aiValue) { miOptionValue = aiValue; }
    void SetSilenceDetector(int32_t aiMode, int32_t aiParameter, uint8_t abyOff);
    void SetGainControl(int32_t aiMode, int32_t aiParameter)
    {
        miGainMode = aiMode;
        miGainParameter = aiParameter;
    }
    void SetMixingSource(void* apSource, const std::wstring& astrName)
    {
        mpMixingSource = apSource;
        mstrMixingName = astrName.substr(0, 2048);
    }

    // Answers 1 when the block was taken (sent, held for a pack or found silent).
    int32_t SendFrame(uint8_t* apPcm, int32_t aiLength, uint32_t auCaptureTime);

    uint32_t GetMarker() const { return muMarker; }
    uint32_t GetPending() const { return muPending; }
    const CSilenceDetector& GetSilenceDetector() const { return moSilence; }

    // y[n] = round(x[n] − 0.45 x[n−1]) per channel of two, carried across blocks.
    void Emphasis(int16_t* apSamples, int32_t aiSampleCount);

private:
    void FlushPack(uint32_t auCaptureTime);
    void PreFilter(int16_t* apSamples, int32_t aiSampleCount);

    int32_t miFramesPerPack = 1;
    int32_t miFramesReaded = 0;
    int32_t miCaptureBlockBytes = 0;
    uint8_t mbyPackBuffer[PACK_BUFFER_BYTES] = {};
    uint32_t muPending = 0;
    uint32_t muMarker = 0;
    int16_t miScratch[SCRATCH_BYTES / 2] = {};
    bool mbPreFilterOn = false;
    int32_t miOptionValue = 0;
    void* mpMixingSource = nullptr;
    uint8_t mbySilenceOff = 0;
    std::wstring mstrMixingName;
    uint16_t mwChannels = 2;
    uint32_t mdwSamplesPerSec = 44100;
    uint16_t mwBitsPerSample = 16;
    uint16_t mwBlockAlign = 4;
    uint32_t mdwBytesPerSec = 176400;
    int32_t miGainMode = 0;
    int32_t miGainParameter = 1;
    CSilenceDetector moSilence;

    // Emphasis filter state: the last input of each channel.
    int32_t miEmphasisLast[2] = { 0, 0 };

    // FIR pre-filter state: 512 samples of history per channel.
    static constexpr int32_t FIR_HISTORY = 512;
    std::vector<int32_t> mvecFirCoefficients;
    int32_t miFirTaps = 0;
    int16_t miFirHistory[2][FIR_HISTORY] = {};
    int32_t miFirFill = 0;
};

} // namespace cohost
