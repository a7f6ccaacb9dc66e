/*
 * Owns the equalizer and translates user settings into its factors. SetBandCount picks a layout,
 * Setup builds the filter for it and loads the default curve, and SetBandValue then adjusts single
 * bands or the preamp. Process passes samples through and leaves them unchanged while no equalizer
 * exists.
 */
#include "QXVideo/device/CEqualizerHolder.h"

#include <algorithm>

namespace cohost {

namespace {

constexpr double kCentres10[] = { 40, 68, 116, 200, 450, 1000, 2000, 4000, 8000, 16000 };
constexpr double kCentres15[] = { 25, 40, 63, 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000 };
// The ISO third-octave series: all 31 for 31 bands, 63 Hz … 16 kHz for 25.
constexpr double kCentres31[] = { 20,   25,   31.5, 40,   50,   63,   80,   100,   125,   160,   200,
                                  250,  315,  400,  500,  630,  800,  1000, 1250,  1600,  2000,  2500,
                                  3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000 };
// Bands 0 to 9; the wider settings leave their higher bands at 0 dB.
constexpr float kDefaultRow[] = { 4.485f, 4.475f, 4.665f, 4.725f, 3.666f, -2.064f, -1.623f, 5.635f, 0.374f, 0.385f };
// PreampFactor turns 18 into about 3.48, which with the equalizer's quarter-weight direct path
// gives roughly 0.87 of the input level.
constexpr float kDefaultPreamp = 18.0f;

} // namespace

// Takes effect at the next Setup; an equalizer already built keeps its bands. 0 makes Setup answer
// 0 without building one.
int32_t CEqualizerHolder::SetBandCount(int32_t aiBands)
{
    if (aiBands != 0 && aiBands != 10 && aiBands != 15 && aiBands != 25 && aiBands != 31) return 0;
    miBandCount = aiBands;
    return 1;
}

int32_t CEqualizerHolder::Setup(int32_t aiChannels, uint32_t auSamplesPerSec)
{
    const int32_t n = miBandCount;
    if (n == 0) return 0;
    if (aiChannels < 1 || aiChannels > CEqualizer::MAX_CHANNELS) return 0;
    // The width matches the spacing of the chosen centres, a third of an octave for 25 and 31
    // bands. At other rates the width and centres already stored are used.
    if (auSamplesPerSec == 44100 || auSamplesPerSec == 48000) {
        if (n == 31 || n == 25) {
            mdBandWidth = 1.0 / 3.0;
            const double* pFirst = n == 31 ? kCentres31 : kCentres31 + 5;
            std::copy(pFirst, pFirst + n, mdCentres);
        } else if (n == 15) {
            mdBandWidth = 2.0 / 3.0;
            std::copy(std::begin(kCentres15), std::end(kCentres15), mdCentres);
        } else {
            mdBandWidth = 1.0;
            std::copy(std::begin(kCentres10), std::end(kCentres10), mdCentres);
        }
    }
    // Replacing the equalizer starts with empty filter histories. It must exist before the loop
    // below, because SetBandValue passes factors on only to an existing one; the loop also
    // overwrites values set earlier.
    mpEqualizer = std::make_unique<CEqualizer>(n, aiChannels, mdBandWidth, mdCentres, auSamplesPerSec);
    for (int32_t c = 0; c < aiChannels; ++c) {
        for (int32_t b = 0; b < n; ++b) SetBandValue(b, c, b < 10 ? kDefaultRow[b] : 0.0f);
        SetBandValue(-1, c, kDefaultPreamp);
    }
    return mpEqualizer ? 1 : 0;
}

// Band -1 means the preamp. The raw value is stored even without an equalizer; while the band
// count is 0, bands up to 30 are accepted.
int32_t CEqualizerHolder::SetBandValue(int32_t aiBand, int32_t aiChannel, float afValue)
{
    if (aiChannel < 0 || aiChannel >= CEqualizer::MAX_CHANNELS) return 0;
    if (aiBand < -1 || aiBand >= CEqualizer::MAX_BANDS || (miBandCount > 0 && aiBand >= miBandCount)) return 0;
    if (aiBand == -1) {
        mfPreamp[aiChannel] = afValue;
        if (mpEqualizer) mpEqualizer->SetPreamp(aiChannel, CEqualizer::PreampFactor(afValue));
    } else {
        mfBandValues[aiChannel][aiBand] = afValue;
        if (mpEqualizer) mpEqualizer->SetBandGain(aiBand, aiChannel, CEqualizer::BandGainFactor(afValue));
    }
    return 1;
}

void CEqualizerHolder::Process(int16_t* apSamples, int32_t aiByteLength)
{
    if (!mpEqualizer || !apSamples || aiByteLength <= 0) return;
    mbActive = true;
    // Bytes become samples over all channels: 3528 bytes are 1764 samples, or 882 stereo frames.
    mpEqualizer->Process(apSamples, aiByteLength / 2);
}

// The stored band and preamp values stay, but a later Setup replaces those of its channels and
// bands with the defaults.
void CEqualizerHolder::Free() { mpEqualizer.reset(); }

} // namespace cohost
