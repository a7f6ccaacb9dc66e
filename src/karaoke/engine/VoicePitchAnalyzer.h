// Estimates the pitch of a singing voice from the latest 1536 microphone
// samples (16-bit, 44100 Hz): decimation to 11025 Hz, three Hamming windows, a
// spectrum with peak picking, a generalized autocorrelation for period
// candidates, harmonic evidence, merging over windows and calls, and rules
// that hold a pitch across short doubtful gaps. State carries from call to
// call, so one analyzer follows one voice; one thread at a time (the mic
// stream's tick). Tables and the transform are made once, at construction.
#pragma once

#include "platform/media/RealFft.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class VoicePitchAnalyzer {
public:
    enum {
        INPUT_RATE = 44100,
        FRAME_LENGTH = 1536,
        RATE = 11025,
        WINDOW = 256,
        FFT_LOG2 = 9,
        FFT_SIZE = 512,
        BINS = 128,
        BUFFER = 512,
        CARRIED = 128,
        DECIMATED = FRAME_LENGTH / 4,
        PEAK_BINS = 65,
        MIN_LAG = 11,
        MAX_LAG = 137,
        COMPRESSION_LAST = 33792,
    };
    static constexpr float BIN_WIDTH = 43.066406f;
    static constexpr float MAX_FREQUENCY = 950.0f;

    // Builds the tables only for 1536-sample frames; another length makes an
    // analyzer that answers 0.
    VoicePitchAnalyzer(int32_t inputRate, int32_t frameLength);
    ~VoicePitchAnalyzer();

    // The voice's frequency in Hz, 0 for none; `best` receives this call's best
    // candidate (0 when the call heard nothing).
    float Process(const int16_t* samples, float* best);

private:
    struct Peak {
        float frequency;
        float amplitude;
    };
    struct Candidate {
        float frequency;
        float weight;
    };
    struct Window {
        std::array<float, WINDOW> re;
        std::array<float, WINDOW> im;
        std::array<float, WINDOW> magnitude;
        std::vector<Peak> peaks;
        std::array<float, 3> frequency;
        std::array<float, 3> score;
    };

    void Decimate(const int16_t* samples, float* out);
    void Spectrum(const float* emphasised, Window& window);
    void FindPeaks(Window& window) const;
    void WeighContinuity(std::vector<Peak>& peaks, const std::vector<Peak>& a, const std::vector<Peak>& b) const;
    void Autocorrelate(Window& window);
    bool Candidates(Window& window);
    void Evidence(Window& window) const;
    float MagnitudeAt(const Window& window, float frequency) const;
    // A window whose strongest partial is its lowest: its candidates take the
    // period measured on the signal (the analysis buffer) itself.
    void SinglePartial(Window& window, const float* signal, int32_t length) const;
    // Vertex offset (from the left point) and value of the parabola through
    // (0, left), (1, centre), (2, right), relative to the centre.
    void Refine(float left, float centre, float right, float& offset, float& ratio) const;
    float Weight(float distance, float spread) const;

    bool m_ready = false;
    std::unique_ptr<platform::RealFft> m_fft;
    std::array<float, WINDOW> m_hamming{};
    std::vector<float> m_parabolaOffset;  // 129 x 129
    std::vector<float> m_parabolaValue;
    std::vector<float> m_weights;  // 128 distances x 128 spreads
    std::vector<float> m_compression;

    int32_t m_frameCount = 0;
    std::array<int32_t, 4> m_inHistory{};
    std::array<int32_t, 4> m_outHistory{};
    float m_emphasisHistory = 0;
    std::array<float, BUFFER> m_buffer{};
    std::vector<Peak> m_prevPeaks;
    std::vector<Candidate> m_prevCandidates;
    float m_lastPitch = 0;
    int32_t m_acceptedFrame = -1;
    float m_harmonicLevel = 0;
    float m_lastBest = 0;
    float m_lastAnswer = 0;
    bool m_jump = false;

    std::array<Window, 3> m_windows;
    std::array<float, FFT_SIZE> m_transformIn{};
    std::array<float, FFT_SIZE> m_transformOut{};
    std::array<float, WINDOW> m_lagValues{};
};
