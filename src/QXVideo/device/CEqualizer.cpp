/*
 * Shapes 16-bit PCM by adding weighted band-pass outputs to a direct path. The constructor derives
 * one coefficient set per band; Process then runs every sample through two passes of these
 * filters, using the gains and preamps set meanwhile. All bands and channels share the ring
 * indices i, j and k, while each band and channel has its own history per pass.
 */
#include "QXVideo/device/CEqualizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "QXVideo/EngineLog.h"
#include "QXVideo/EngineRandom.h"

namespace cohost {

// Solves a quadratic a·x² + b·x + c for the pole parameter and takes the smaller root. The lower
// edge lies half the width below the centre: 1000 Hz with one octave gives about 707 Hz.
CEqualizer::Coefficients CEqualizer::ComputeCoefficients(double f, double w, double fs)
{
    const double theta0 = 2.0 * std::numbers::pi * f / fs;
    const double theta1 = 2.0 * std::numbers::pi * (f / std::pow(2.0, w / 2.0)) / fs; // lower −3 dB edge
    const double G2 = 0.5;
    const double c0 = std::cos(theta0), c1 = std::cos(theta1), s1 = std::sin(theta1);
    const double a = G2 * c0 * c0 - 2.0 * G2 * c1 * c0 + G2 - s1 * s1;
    const double b = 2.0 * G2 * c1 * c1 + G2 * c0 * c0 - 2.0 * G2 * c1 * c0 - G2 + s1 * s1;
    const double c = 0.25 * G2 * c0 * c0 - 0.5 * G2 * c1 * c0 + 0.25 * G2 - 0.25 * s1 * s1;
    const double kk = c - b * b / (4.0 * a);
    Coefficients coeff;
    // Without a real root the coefficients stay 0 and the band contributes nothing. A zero a has
    // already been divided by above; in floating point that gives infinity or NaN, and the second
    // test catches it.
    if (-kk / a < 0 || a == 0) {
        coeff.bHasRoot = false;
        return coeff;
    }
    const double r = std::sqrt(-kk / a);
    const double x0 = std::min(-b / (2.0 * a) + r, -b / (2.0 * a) - r);
    coeff.fBeta = float(2.0 * x0);
    coeff.fAlpha = float(2.0 * (0.5 - x0) / 2.0);
    coeff.fGamma = float(2.0 * (0.5 + x0) * c0);
    return coeff;
}

// 0 dB gives practically 0, since the direct path already carries the signal. 12 dB gives about
// 0.41 and -12 dB about -0.16, which subtracts the band.
double CEqualizer::BandGainFactor(double v) { return 0.25220207857061455 * std::exp(0.08017836180235399 * v) - 0.2522020785283656; }

// Doubles for every 10 steps: 0 gives about 1 and 10 about 2.
double CEqualizer::PreampFactor(double v)
{
    return 0.9999994649721758 * std::exp(0.06931473865667184 * v) + 3.7119444716771826e-7;
}

CEqualizer::CEqualizer(int32_t aiBands, int32_t aiChannels, double adWidth, const double* apCentres,
                       uint32_t auSampleRate)
    : miBands(std::clamp(aiBands, 0, MAX_BANDS)), miChannels(std::clamp(aiChannels, 1, MAX_CHANNELS))
{
    mvecCoefficients.resize(size_t(miBands));
    for (int32_t b = 0; b < miBands; ++b) {
        mvecCoefficients[size_t(b)] = ComputeCoefficients(apCentres[b], adWidth, double(auSampleRate));
        if (!mvecCoefficients[size_t(b)].bHasRoot) EngineLog("  **** Where are the roots?");
    }
    for (double& d : mdDither) d = double(int32_t(EngineRandom::Below(4)) - 2);
}

void CEqualizer::SetBandGain(int32_t aiBand, int32_t aiChannel, double adFactor)
{
    if (aiBand < 0 || aiBand >= miBands || aiChannel < 0 || aiChannel >= MAX_CHANNELS) return;
    mdGain[aiBand][aiChannel] = adFactor;
}

void CEqualizer::SetPreamp(int32_t aiChannel, double adFactor)
{
    if (aiChannel < 0 || aiChannel >= MAX_CHANNELS) return;
    mdPreamp[aiChannel] = adFactor;
}

void CEqualizer::Process(int16_t* apSamples, int32_t aiSampleCount)
{
    const int32_t iFrames = aiSampleCount / miChannels;
    for (int32_t n = 0; n < iFrames; ++n) {
        for (int32_t ch = 0; ch < miChannels; ++ch) {
            int16_t& rSample = apSamples[n * miChannels + ch];
            const double dither = mdDither[size_t(miDither)];
            const double x = rSample * mdPreamp[ch] + dither;
            double out = 0.0;
            for (int32_t b = 0; b < miBands; ++b) {
                const Coefficients& cf = mvecCoefficients[size_t(b)];
                History& h = mHistory1[b][ch];
                h.x[i] = x;
                h.y[i] = cf.fAlpha * (x - h.x[k]) + cf.fGamma * h.y[j] - cf.fBeta * h.y[k];
                out += h.y[i] * mdGain[b][ch];
            }
            // The first pass feeds all bands the same x; here each band filters the running sum,
            // so it also sees what the bands before it added.
            for (int32_t b = 0; b < miBands; ++b) {
                const Coefficients& cf = mvecCoefficients[size_t(b)];
                History& h = mHistory2[b][ch];
                h.x[i] = out;
                h.y[i] = cf.fAlpha * (out - h.x[k]) + cf.fGamma * h.y[j] - cf.fBeta * h.y[k];
                out += h.y[i] * mdGain[b][ch];
            }
            // The direct path is a quarter of the preamplified sample, with the dither taken out
            // again. With all gains 0 and preamp 1, 1000 comes out as 250.
            out += 0.25 * x - 0.25 * dither;
            rSample = int16_t(std::clamp(std::lround(out), -32768L, 32767L));
        }
        // Advanced once per frame, after all channels: i is the current slot, j one frame back, k
        // two back. From 2, 1, 0 they go to 0, 2, 1.
        i = (i + 1) % 3;
        j = (j + 1) % 3;
        k = (k + 1) % 3;
        miDither = (miDither + 1) % 256;
    }
}

} // namespace cohost
