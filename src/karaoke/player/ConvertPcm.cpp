#include "karaoke/player/ConvertPcm.h"

#include <cstring>
#include <vector>

int32_t ConvertPcm(int32_t a, int32_t b, const int16_t* in, int32_t L, int32_t c, int32_t d, int16_t* out,
                   int32_t capacity)
{
    if (a <= 0 || b <= 0 || c <= 0 || d <= 0 || L < 0)
        return -1;
    int64_t e64 = (int64_t(c) * L * d) / (int64_t(a) * b);
    e64 -= e64 % (d == 1 ? 2 : 4);
    if (e64 > capacity)
        return -1;
    const int32_t e = int32_t(e64);
    if (a == c && b == d) {
        std::memcpy(out, in, size_t(L));
        return L;
    }
    const float r = float(c) / float(a);
    const int32_t inSamples = L / 2;
    auto source = [r](int32_t i) { return int32_t(float(i) / r); };
    if (b == 1 && d == 1) {
        for (int32_t i = 0; i < e / 2; ++i) {
            const int32_t p = source(i);
            out[i] = p < inSamples ? in[p] : 0;
        }
        return e;
    }
    if (b == 2 && d == 2) {
        const int32_t inFrames = L / 4;
        if (e > 2)
            for (int32_t i = 0; i < e / 4; ++i) {
                const int32_t p = source(i);
                out[2 * i] = p < inFrames ? in[2 * p] : 0;
                out[2 * i + 1] = p < inFrames ? in[2 * p + 1] : 0;
            }
        return e;
    }
    if (b == 1 && d == 2) {
        if (a == c) {
            for (int32_t i = 0; i < e / 2; ++i)
                out[i] = (i / 2) < inSamples ? in[i / 2] : 0;
            return e;
        }
        for (int32_t i = e / 4 - 1; i >= 0; --i) {
            const int32_t p = source(i);
            const int16_t v = p < inSamples ? in[p] : 0;
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
        return e;
    }
    if (b == 2 && d == 1) {
        const int32_t inFrames = L / 4;
        if (a == c) {
            for (int32_t i = 0; i < inFrames; ++i)
                out[i] = in[2 * i];
            return L / 2;
        }
        std::vector<int16_t> left(static_cast<size_t>(inFrames));
        for (int32_t i = 0; i < inFrames; ++i)
            left[size_t(i)] = in[2 * i];
        for (int32_t i = 0; i < e / 2; ++i) {
            const int32_t p = source(i);
            out[i] = p < inFrames ? left[size_t(p)] : 0;
        }
        return e;
    }
    return -1;
}
