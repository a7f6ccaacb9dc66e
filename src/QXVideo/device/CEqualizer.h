// A graphic equalizer over interleaved 16-bit PCM: per band a two-pass IIR
// band filter with a gain, a preamp per channel and a little dither. Built for
// one band count, channel count, band width and rate; coefficients are fixed
// then. Runs on the send device's audio thread under its audio mutex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cohost {

class CEqualizer {
public:
    static constexpr int32_t MAX_BANDS = 31;
    static constexpr int32_t MAX_CHANNELS = 2;

    struct Coefficients {
        float fBeta = 0, fAlpha = 0, fGamma = 0;
        bool bHasRoot = true;
    };

    CEqualizer(int32_t aiBands, int32_t aiChannels, double adWidthOctaves, const double* apCentres,
               uint32_t auSampleRate);

    // Band coefficients for a centre, a width in octaves and a rate.
    static Coefficients ComputeCoefficients(double adCentre, double adWidthOctaves, double adSampleRate);
    // dB → gain factor; preamp level → factor.
    static double BandGainFactor(double adValue);
    static double PreampFactor(double adValue);

    void SetBandGain(int32_t aiBand, int32_t aiChannel, double adFactor);
    void SetPreamp(int32_t aiChannel, double adFactor);
    void Process(int16_t* apSamples, int32_t aiSampleCount);

    int32_t GetBands() const { return miBands; }
    int32_t GetChannels() const { return miChannels; }
    const Coefficients& GetCoefficients(int32_t aiBand) const { return mvecCoefficients[size_t(aiBand)]; }

private:
    struct History {
        double x[3] = { 0, 0, 0 };
        double y[3] = { 0, 0, 0 };
    };

    int32_t miBands;
    int32_t miChannels;
    std::vector<Coefficients> mvecCoefficients;
    double mdPreamp[MAX_CHANNELS] = { 1.0, 1.0 };
    double mdGain[MAX_BANDS][MAX_CHANNELS] = {};
    History mHistory1[MAX_BANDS][MAX_CHANNELS];
    History mHistory2[MAX_BANDS][MAX_CHANNELS];
    std::array<double, 256> mdDither {};
    int32_t i = 2, j = 1, k = 0;
    int32_t miDither = 0;
};

} // namespace cohost
