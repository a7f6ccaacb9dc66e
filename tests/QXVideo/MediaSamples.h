// Synthetic media for the engine's codec and device tests: tones as 16-bit
// PCM, moving test pictures as bottom-up RGB, and a way to run ffprobe.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace enginetest {

// Interleaved 16-bit PCM of a sine tone; aiStartSample continues a tone across blocks.
inline std::vector<int16_t> Tone(double adHz, int32_t aiRate, int32_t aiChannels, int32_t aiFrames,
                                 double adAmplitude = 8000.0, int64_t aiStartSample = 0)
{
    std::vector<int16_t> pcm(size_t(aiFrames) * size_t(aiChannels));
    for (int32_t i = 0; i < aiFrames; ++i) {
        const double v = adAmplitude * std::sin(2.0 * std::numbers::pi * adHz * double(aiStartSample + i) / aiRate);
        for (int32_t c = 0; c < aiChannels; ++c) pcm[size_t(i) * size_t(aiChannels) + size_t(c)] = int16_t(std::lround(v));
    }
    return pcm;
}

// A picture that moves and carries fine detail, so the encoder has real work.
inline std::vector<uint8_t> MovingPicture(int32_t aiWidth, int32_t aiHeight, int32_t aiFrame)
{
    std::vector<uint8_t> rgb(size_t(aiWidth) * size_t(aiHeight) * 3);
    uint32_t seed = 12345u + uint32_t(aiFrame) * 7919u;
    for (int32_t y = 0; y < aiHeight; ++y)
        for (int32_t x = 0; x < aiWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            const uint8_t noise = uint8_t((seed >> 16) & 0x3F);
            uint8_t* p = &rgb[(size_t(y) * size_t(aiWidth) + size_t(x)) * 3];
            p[0] = uint8_t(((x + aiFrame * 4) & 0xFF) ^ noise);
            p[1] = uint8_t(((y * 2 + aiFrame * 3) & 0xFF) ^ noise);
            p[2] = uint8_t(((x + y + aiFrame) & 0xFF) ^ noise);
        }
    return rgb;
}

// Runs a shell command and answers its standard output.
inline std::string RunCommand(const std::string& astrCommand)
{
    std::string out;
    FILE* pipe = popen(astrCommand.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

// The value of "key=value" in ffprobe's flat output, or empty.
inline std::string ProbeValue(const std::string& astrOutput, const std::string& astrKey)
{
    const std::string needle = astrKey + "=";
    size_t pos = 0;
    while ((pos = astrOutput.find(needle, pos)) != std::string::npos) {
        if (pos == 0 || astrOutput[pos - 1] == '\n') {
            const size_t end = astrOutput.find('\n', pos);
            return astrOutput.substr(pos + needle.size(), end == std::string::npos ? std::string::npos : end - pos - needle.size());
        }
        pos += needle.size();
    }
    return {};
}

} // namespace enginetest
