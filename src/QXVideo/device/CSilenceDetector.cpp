/*
 * Classifies a block from two measures, its energy and its sign changes, and lets two counters
 * decide when the state flips. The counters and the state carry over from block to block, so the
 * blocks have to arrive in order.
 */
#include "QXVideo/device/CSilenceDetector.h"

#include <algorithm>
#include <limits>

namespace cohost {

double CSilenceDetector::Energy(const int16_t* apSamples, int32_t aiSampleCount)
{
    // Fewer than two whole frames have no spread to measure.
    if (aiSampleCount / 2 < 2) return 0.0;
    int64_t iMax = std::numeric_limits<int64_t>::min();
    int64_t iMin = std::numeric_limits<int64_t>::max();
    for (int32_t i = 0; i < aiSampleCount; ++i) {
        const int64_t iSquare = int64_t(apSamples[i]) * apSamples[i];
        iMax = std::max(iMax, iSquare);
        iMin = std::min(iMin, iSquare);
    }
    // Squaring drops the sign, so a block that swings between 100 and −100 measures 0. With 0 as
    // the smallest square, a peak of 22 gives 484 and stays within LOW_ENERGY, while 23 gives 529
    // and does not.
    return double(iMax - iMin);
}

int32_t CSilenceDetector::Crossings(const int16_t* apSamples, int32_t aiSampleCount)
{
    const int32_t iFrames = aiSampleCount / 2;
    int32_t iCount = 0;
    for (int32_t ch = 0; ch < 2; ++ch)
        for (int32_t i = 0; i + 2 < iFrames; ++i) {
            const int32_t a = apSamples[2 * i + ch];
            const int32_t b = apSamples[2 * (i + 1) + ch];
            if ((a < 0) != (b < 0)) ++iCount;
        }
    return iCount;
}

bool CSilenceDetector::Detect(const int16_t* apSamples, int32_t aiSampleCount)
{
    const double fEnergy = Energy(apSamples, aiSampleCount);
    const bool bQuiet = fEnergy <= LOW_ENERGY && Crossings(apSamples, aiSampleCount) >= MIN_CROSSINGS;
    if (!mbSilent) {
        if (bQuiet) {
            // Any other block sets this counter back to 0, so it takes three quiet blocks in a
            // row.
            if (++miCounterB > 2) {
                mbSilent = true;
                // A short burst of speech does not make the next silence sticky.
                if (miCounterA <= 2) miCounterB = 0;
                miCounterA = 0;
            } else {
                ++miCounterA;
            }
        } else {
            ++miCounterA;
            miCounterB = 0;
        }
    } else if (fEnergy > HIGH_ENERGY) {
        mbSilent = false;
        ++miCounterA;
        miCounterB = 0;
    } else if (bQuiet) {
        ++miCounterB;
    } else if (++miCounterA > 2) {
        miCounterA = 0;
        // Three middling blocks straight after B was 0 leave it at 2 and end the silence. Once B
        // has passed 2 only a loud block does, since nothing else here lowers it.
        if (miCounterB <= 2) {
            mbSilent = false;
            miCounterB = 0;
        }
    } else {
        ++miCounterB;
    }
    return mbSilent;
}

} // namespace cohost
