/*
 * Turns captured PCM blocks into packs of encoded audio. SendFrame optionally filters the block,
 * stops at it if the detector finds silence, and otherwise appends the codec's output to
 * mbyPackBuffer until miFramesPerPack frames are there and FlushPack passes them to the send
 * channel. The filter and the silence test use miScratch one after the other. Filter and emphasis
 * histories live across blocks, so blocks must arrive in stream order.
 */
#include "QXVideo/device/CAudioInputDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QXVideo/RTPSession/CSendChannel.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/codec/CCodec.h"

namespace cohost {

namespace {
int16_t Clamp16(int64_t aiValue) { return int16_t(std::clamp<int64_t>(aiValue, -32768, 32767)); }
}

int32_t CAudioInputDevice::CloseDevice()
{
    mbClosed = true;
    return 1;
}

void CAudioInputDevice::SetFramesPerPack(int32_t aiCaptureBlockBytes, int32_t aiFramesPerPack)
{
    miCaptureBlockBytes = aiCaptureBlockBytes;
    miFramesPerPack = std::max(1, aiFramesPerPack);
}

void CAudioInputDevice::SetFormat(uint16_t awChannels, uint32_t adwSamplesPerSec, uint16_t awBitsPerSample)
{
    mwChannels = awChannels;
    mdwSamplesPerSec = adwSamplesPerSec;
    mwBitsPerSample = awBitsPerSample;
    mwBlockAlign = uint16_t(awChannels * awBitsPerSample / 8);
    mdwBytesPerSec = adwSamplesPerSec * mwBlockAlign;
}

void CAudioInputDevice::SetSilenceDetector(int32_t aiMode, int32_t aiParameter, uint8_t abyOff)
{
    moSilence.SetMode(aiMode, aiParameter);
    mbySilenceOff = abyOff;
}

// A rejected table leaves the earlier filter in force. 64 taps need at least 33 coefficients;
// filling then starts at index 64, so looking back stays inside the array.
void CAudioInputDevice::SetPreFilterCoefficients(const std::vector<int32_t>& avecCoefficients, int32_t aiTaps)
{
    // A table must give c[0 … taps/2] and fit the history.
    if (aiTaps < 2 || aiTaps >= FIR_HISTORY || int32_t(avecCoefficients.size()) < aiTaps / 2 + 1) return;
    mvecFirCoefficients = avecCoefficients;
    miFirTaps = aiTaps;
    memset(miFirHistory, 0, sizeof(miFirHistory));
    miFirFill = aiTaps;
}

// Folded FIR over interleaved stereo: samples that share a coefficient are added before the
// multiply. With T = 4 the sum is c[0]x[n] + c[1](x[n-3] + x[n-1]) + c[2]x[n-2]; the shift by 16
// makes 65536 a coefficient of 1.0.
void CAudioInputDevice::PreFilter(int16_t* apSamples, int32_t aiSampleCount)
{
    if (miFirTaps == 0) return;
    const int32_t T = miFirTaps;
    const int32_t iHalf = T / 2;
    const int32_t* c = mvecFirCoefficients.data();
    for (int32_t i = 0; i + 1 < aiSampleCount; i += 2) {
        // A full history moves its last T samples to the front. The two regions overlap once T
        // exceeds 256, hence memmove.
        if (miFirFill >= FIR_HISTORY) {
            for (int32_t ch = 0; ch < 2; ++ch)
                memmove(miFirHistory[ch], miFirHistory[ch] + FIR_HISTORY - T, sizeof(int16_t) * size_t(T));
            miFirFill = T;
        }
        const int32_t n = miFirFill++;
        for (int32_t ch = 0; ch < 2; ++ch) {
            int16_t* x = miFirHistory[ch];
            x[n] = apSamples[i + ch];
            int64_t iAcc = int64_t(c[0]) * x[n] + int64_t(c[iHalf]) * x[n - iHalf];
            for (int32_t k = 1; k < iHalf; ++k) iAcc += int64_t(c[k]) * (x[n - T + k] + x[n - k]);
            apSamples[i + ch] = Clamp16(iAcc >> 16);
        }
    }
}

void CAudioInputDevice::Emphasis(int16_t* apSamples, int32_t aiSampleCount)
{
    for (int32_t i = 0; i + 1 < aiSampleCount; i += 2)
        for (int32_t ch = 0; ch < 2; ++ch) {
            const int32_t x = apSamples[i + ch];
            apSamples[i + ch] = Clamp16(std::lround(x - 0.45 * miEmphasisLast[ch]));
            miEmphasisLast[ch] = x;
        }
}

// The pack carries the capture time of the block that caused the flush, not of its first frame.
// Without a channel the pending bytes are discarded all the same.
void CAudioInputDevice::FlushPack(uint32_t auCaptureTime)
{
    if (mpSendChannel) mpSendChannel->SendFrame(mbyPackBuffer, muPending, muMarker, auCaptureTime);
    muPending = 0;
    miFramesReaded = 0;
}

int32_t CAudioInputDevice::SendFrame(uint8_t* apPcm, int32_t aiLength, uint32_t auCaptureTime)
{
    if (!apPcm || aiLength <= 0) return 0;
    // The silence test's scratch block bounds what one call may carry.
    if (aiLength > SCRATCH_BYTES) {
        EngineLog("CAudioInputDevice::SendFrame block of %d bytes refused\n", aiLength);
        return 0;
    }
    const int32_t iSamples = aiLength / 2;
    if (mbPreFilterOn) {
        memcpy(miScratch, apPcm, size_t(iSamples) * 2);
        PreFilter(miScratch, iSamples);
        // Written back into the caller's buffer, so the silence test and the encoder both see the
        // filtered samples.
        memcpy(apPcm, miScratch, size_t(iSamples) * 2);
    }
    if (!mpDrawProc) EngineLog("CAudioInputDevice::SendFrame 回调失败 mpDrawProc不存在");

    if (mbySilenceOff == 0) {
        memset(miScratch, 0, sizeof(miScratch));
        memcpy(miScratch, apPcm, size_t(iSamples) * 2);
        // Emphasis works on the copy; the encoder still gets the block without it.
        Emphasis(miScratch, iSamples);
        if (moSilence.Detect(miScratch, iSamples)) {
            // Frames encoded before the pause go out first, ahead of raising the marker, so that
            // it does not attach to this older pack.
            if (muPending > 0) FlushPack(auCaptureTime);
            muMarker = 1;
            EngineLog("CAudioInputDevice::SendFrame lbSilence is true");
            return 1;
        }
    }

    if (!mpCodec) return 0;
    int32_t iEncoded = 0;
    int32_t iMarker = int32_t(muMarker);
    // Encoded frames are stacked end to end: with 600 bytes pending, the codec is offered the
    // remaining 1448.
    if (!mpCodec->EnCodec(apPcm, aiLength, mbyPackBuffer + muPending, PACK_BUFFER_BYTES - int32_t(muPending),
                          iEncoded, iMarker)) {
        EngineLog("CAudioInputDevice::SendFrame EnCodec Data Failed!");
        return 0;
    }
    // An encoder still filling its first frame gives nothing yet: nothing to count.
    if (iEncoded > 0) {
        muPending += uint32_t(iEncoded);
        ++miFramesReaded;
        EngineLog("miFramesReaded :%d miFramesPerPack :%d", miFramesReaded, miFramesPerPack);
        if (miFramesReaded >= miFramesPerPack) {
            FlushPack(auCaptureTime);
            EngineLog("CAudioInputDevice::SendFrame success!");
        }
        // Cleared after the flush, which reads it; a one-frame pack would otherwise lose its
        // marker.
        muMarker = 0;
    }
    return 1;
}

} // namespace cohost
