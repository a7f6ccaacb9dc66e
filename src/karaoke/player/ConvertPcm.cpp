/*
 * Converts 16-bit PCM between sample rates and channel counts by picking source frames, without
 * interpolation. Input of more than two channels is first mixed to stereo with FFmpeg's matrix,
 * then goes through the same function again as stereo. One ConvertPcm treats its input as complete
 * in itself; the other carries frame totals from chunk to chunk, so a stream cut into pieces has
 * no drift at the seams. ConvertPcmInputFor works with the second and tells how much input fits a
 * given amount of output.
 */
#include "karaoke/player/ConvertPcm.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr int32_t kMostChannels = 8;

// FFmpeg's own down-mix of the default layout of `channels` to stereo, as
// ffmpeg -ac 2 does it: centre and surrounds at -3 dB, no LFE, scaled so that
// full scale in cannot clip. Empty when FFmpeg has none.
const std::vector<std::array<double, 2>>& StereoMix(int32_t channels)
{
    static std::mutex lock;
    // Entries are never erased and a std::map does not move them, so the returned reference stays
    // good after the lock is released. A failed build is stored as an empty mix and not tried
    // again.
    static std::map<int32_t, std::vector<std::array<double, 2>>> made;
    std::lock_guard hold(lock);
    auto it = made.find(channels);
    if (it != made.end())
        return it->second;
    std::vector<std::array<double, 2>> mix;
    AVChannelLayout in{};
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_default(&in, channels);
    // The resampler scales its matrix over rows and columns of its own
    // largest channel count, whatever stride it is given: that is the stride.
    constexpr size_t kStride = 64;
    std::vector<double> matrix(kStride * kStride);
    if (swr_build_matrix2(&in, &out, M_SQRT1_2, M_SQRT1_2, 0.0, 1.0, 1.0, matrix.data(), kStride,
                          AV_MATRIX_ENCODING_NONE, nullptr) == 0) {
        mix.resize(size_t(channels));
        // The matrix has one row per output: for input channel 2, the left weight is at index 2
        // and the right weight at 64 + 2 = 66.
        for (int32_t c = 0; c < channels; ++c)
            mix[size_t(c)] = {matrix[size_t(c)], matrix[kStride + size_t(c)]};
    }
    av_channel_layout_uninit(&in);
    return made.emplace(channels, std::move(mix)).first->second;
}

// Frames of more than two channels mixed down to stereo; false when they
// cannot be.
bool ToStereo(const int16_t* in, int64_t frames, int32_t channels, std::vector<int16_t>& out)
{
    if (channels > kMostChannels)
        return false;
    const auto& mix = StereoMix(channels);
    if (mix.empty())
        return false;
    out.resize(size_t(frames) * 2);
    for (int64_t f = 0; f < frames; ++f) {
        const int16_t* frame = in + f * channels;
        double left = 0;
        double right = 0;
        for (int32_t c = 0; c < channels; ++c) {
            left += mix[size_t(c)][0] * frame[c];
            right += mix[size_t(c)][1] * frame[c];
        }
        // Rounded to the nearest integer, then clamped, so a sum outside 16 bits cannot wrap to
        // the opposite sign.
        out[size_t(2 * f)] = int16_t(std::clamp(std::lrint(left), -32768L, 32767L));
        out[size_t(2 * f + 1)] = int16_t(std::clamp(std::lrint(right), -32768L, 32767L));
    }
    return true;
}

} // namespace

int32_t ConvertPcm(int32_t a, int32_t b, const int16_t* in, int32_t L, int32_t c, int32_t d, int16_t* out,
                   int32_t capacity)
{
    if (a <= 0 || b <= 0 || c <= 0 || d <= 0 || L < 0)
        return -1;
    if (b > 2) {
        std::vector<int16_t> stereo;
        // Bytes become whole frames: 1200 bytes of 6 channels are 100 frames, which leave as 400
        // bytes of stereo.
        if (!ToStereo(in, L / (2 * b), b, stereo))
            return -1;
        return ConvertPcm(a, 2, stereo.data(), int32_t(stereo.size() * 2), c, d, out, capacity);
    }
    // The product is taken in 64 bits, as rate times bytes soon passes 32. The result is cut to
    // whole frames: 4096 stereo bytes from 48000 to 44100 Hz give 3763, cut to 3760.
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
    // Output index to source index, rounded down: at half the rate, output 3 reads source 6. The
    // callers compare the result with the input length and write silence past it.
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
    // Stereo to mono keeps the left channel and drops the right, with no averaging.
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

// The position must start at zero for a new stream and see its chunks in order at unchanged rates.
// It counts frames, not bytes, and moves only on success, so after -1 the same chunk can be given
// again.
int32_t ConvertPcm(int32_t a, int32_t b, const int16_t* in, int32_t L, int32_t c, int32_t d, int16_t* out,
                   int32_t capacity, STRU_CONVERT_POSITION& position)
{
    if (a <= 0 || c <= 0 || L < 0 || b < 1 || (d != 1 && d != 2))
        return -1;
    if (b > 2) {
        // A surround file: its stereo down-mix, frame for frame.
        std::vector<int16_t> stereo;
        if (!ToStereo(in, L / (2 * b), b, stereo))
            return -1;
        return ConvertPcm(a, 2, stereo.data(), int32_t(stereo.size() * 2), c, d, out, capacity, position);
    }
    const int64_t inFrames = L / (2 * b);
    const int64_t firstIn = position.inFrames;
    const int64_t firstOut = position.outFrames;
    // Output frames whose source lies before the end of this chunk: j with
    // j x a / c below firstIn + inFrames.
    const int64_t endOut = ((firstIn + inFrames) * c + a - 1) / a;
    const int64_t outFrames = endOut - firstOut;
    if (outFrames * 2 * d > capacity)
        return -1;
    for (int64_t j = 0; j < outFrames; ++j) {
        // The source frame within this chunk. Since firstOut was rounded up, it is never negative:
        // output 941 reads frame 1024 of the stream, the first of the second chunk.
        const int64_t p = (firstOut + j) * a / c - firstIn;
        const int16_t* frame = in + p * b;
        if (d == 1) {
            out[j] = frame[0];
        } else {
            out[2 * j] = frame[0];
            out[2 * j + 1] = b == 2 ? frame[1] : frame[0];
        }
    }
    position.inFrames += inFrames;
    position.outFrames = endOut;
    return int32_t(outFrames * 2 * d);
}

// The inverse of the streaming count, for limiting input before converting it. From a zero
// position, 940 output frames at 48000 to 44100 Hz allow 1023 input frames; 1024 would give 941.
int64_t ConvertPcmInputFor(int32_t inRate, int32_t outRate, const STRU_CONVERT_POSITION& position, int64_t outFrames)
{
    if (inRate <= 0 || outRate <= 0 || outFrames <= 0)
        return 0;
    // The largest k with ceil((in + k) x c / a) - out <= outFrames.
    const int64_t k = (position.outFrames + outFrames) * inRate / outRate - position.inFrames;
    return std::max<int64_t>(0, k);
}
