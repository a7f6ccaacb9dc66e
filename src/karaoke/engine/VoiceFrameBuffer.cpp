/*
 * Keeps the newest mic samples at the end of a fixed window and passes the latest frame to the
 * pitch analyzer. The order is `Put`, `TakeFrame`, `Analyze`; the copied frame stays unchanged if
 * more samples arrive before the analysis.
 */
#include "karaoke/engine/VoiceFrameBuffer.h"

#include <algorithm>
#include <cstring>

VoiceFrameBuffer::VoiceFrameBuffer(double sampleRate)
    : m_sampleRate(sampleRate),
      m_analyzer(VoicePitchAnalyzer::INPUT_RATE, VoicePitchAnalyzer::FRAME_LENGTH),
      // Half a second, but never less than the frame the analyzer reads.
      m_capacity(std::max(int32_t(sampleRate * 0.5), int32_t(VoicePitchAnalyzer::FRAME_LENGTH))),
      m_fill(m_capacity),
      m_window(size_t(m_capacity) * size_t(m_channels), 0)
{
}

void VoiceFrameBuffer::Clear()
{
    // Only the window is silenced; the work frame, the last pitch and the analyzer's history stay.
    std::fill(m_window.begin(), m_window.end(), int16_t(0));
}

void VoiceFrameBuffer::Put(const uint8_t* data, size_t length)
{
    auto* window = reinterpret_cast<uint8_t*>(m_window.data());
    const size_t windowBytes = m_window.size() * sizeof(int16_t);
    if (length > windowBytes) {
        std::memcpy(window, data + (length - windowBytes), windowBytes);
        return;
    }
    // `length` counts bytes and must be even, or samples would be split. The ranges overlap, hence
    // memmove.
    std::memmove(window, window + length, windowBytes - length);
    std::memcpy(window + (windowBytes - length), data, length);
}

void VoiceFrameBuffer::TakeFrame()
{
    // The capacity is at least one frame, so this start can't fall before the window.
    std::copy(m_window.end() - VoicePitchAnalyzer::FRAME_LENGTH, m_window.end(), m_frame.begin());
}

float VoiceFrameBuffer::Analyze()
{
    float best = 0;
    m_lastPitch = m_analyzer.Process(m_frame.data(), &best);
    return m_lastPitch;
}
