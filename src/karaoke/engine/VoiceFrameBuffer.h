// The mic stream's sliding window of the last half second of samples, the
// frame the analyzer reads from it, and the analyzer itself. Not locked: the
// mic stream's frame lock guards every use, since samples arrive on the audio
// thread while the analysis runs on the process thread.
#pragma once

#include "karaoke/engine/VoicePitchAnalyzer.h"

#include <array>
#include <cstdint>
#include <vector>

class VoiceFrameBuffer {
public:
    explicit VoiceFrameBuffer(double sampleRate);

    // Slides the window by whole samples; data longer than the window leaves
    // its last window's worth.
    void Put(const uint8_t* data, size_t length);
    void Clear();
    // Copies the newest frame of the window into the work frame.
    void TakeFrame();
    // Runs the analyzer on the work frame: Hz, 0 for no voice.
    float Analyze();

    int32_t GetCapacity() const { return m_capacity; }
    const std::vector<int16_t>& GetWindow() const { return m_window; }
    float GetLastPitch() const { return m_lastPitch; }

private:
    double m_sampleRate;
    float m_lastPitch = 0;
    VoicePitchAnalyzer m_analyzer;
    std::array<int16_t, VoicePitchAnalyzer::FRAME_LENGTH> m_frame{};
    int32_t m_capacity;
    int32_t m_fill;
    int32_t m_channels = 1;
    std::vector<int16_t> m_window;
};
