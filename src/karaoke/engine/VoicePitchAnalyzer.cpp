/*
 * Estimates the sung pitch of successive mic frames. `Process` filters and decimates a frame,
 * joins it to samples carried over from the last call, and takes three windows 128 samples apart.
 * Each window yields spectral peaks and three candidate frequencies, scored by how well the peaks
 * fit them. The nine candidates are merged, weighed against those of the previous call, and the
 * winner is accepted, replaced by the held pitch or dropped. Filters, peaks, candidates and the
 * last pitch persist between calls, so each stream needs its own analyzer and its frames in order.
 */
#include "karaoke/engine/VoicePitchAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCompressionPower = 0.44440001249313354;
// Ratios from 0 to 1 in steps of 1/128 with both ends included, hence 129 and not 128.
constexpr int kParabolaSteps = 129;
constexpr int kWeightSize = 128;

int32_t Near(double x)
{
    // Truncation after adding a half rounds to nearest only for values that are not negative.
    return int32_t(x + 0.5);
}

} // namespace

VoicePitchAnalyzer::VoicePitchAnalyzer(int32_t inputRate, int32_t frameLength)
{
    // Leaving here skips `m_ready`, which `Process` checks before it uses any table.
    if (frameLength != FRAME_LENGTH)
        return;
    if (inputRate == INPUT_RATE)
        for (int i = 0; i < WINDOW; ++i)
            m_hamming[size_t(i)] = float(0.54 - 0.46 * std::cos(2.0 * kPi * i / (WINDOW - 1)));

    m_parabolaOffset.resize(kParabolaSteps * kParabolaSteps);
    m_parabolaValue.resize(kParabolaSteps * kParabolaSteps);
    for (int i = 0; i < kParabolaSteps; ++i) {
        for (int j = 0; j < kParabolaSteps; ++j) {
            const double a = i / 128.0;
            const double b = j / 128.0;
            // y = A x^2 + B x + a through (0, a), (1, 1), (2, b).
            const double curve = (a + b - 2.0) / 2.0;
            const double slope = 1.0 - a - curve;
            double offset = 1.0;
            double value = 1.0;
            // Only a curve that opens downwards has a peak; the flat case a = b = 1 keeps the
            // centre. For a = 0.5 and b = 0.75 the curve is -0.375 and the slope 0.875, giving
            // offset 1.17 and height 1.01.
            if (curve < 0) {
                offset = -slope / (2.0 * curve);
                value = a - slope * slope / (4.0 * curve);
            }
            m_parabolaOffset[size_t(i * kParabolaSteps + j)] = float(offset);
            m_parabolaValue[size_t(i * kParabolaSteps + j)] = float(value);
        }
    }

    m_weights.assign(kWeightSize * kWeightSize, 0.0f);
    // Row d, column c holds exp(-d / c), so d = 10 and c = 20 give 0.61. Column 0 would divide by
    // zero and is left at 0; `Weight` never reads it.
    for (int d = 0; d < kWeightSize; ++d)
        for (int c = 1; c < kWeightSize; ++c)
            m_weights[size_t(d * kWeightSize + c)] = float(std::exp(-double(d) / c));

    m_compression.resize(COMPRESSION_LAST + 1);
    // The power flattens loudness: a magnitude of 100 becomes about 7.7, so strong partials don't
    // drown weak ones in the autocorrelation.
    for (int i = 0; i <= COMPRESSION_LAST; ++i)
        m_compression[size_t(i)] = float(std::pow(double(i), kCompressionPower));

    m_fft = std::make_unique<platform::RealFft>(FFT_LOG2);
    m_ready = true;
}

VoicePitchAnalyzer::~VoicePitchAnalyzer() = default;

void VoicePitchAnalyzer::Decimate(const int16_t* samples, float* out)
{
    // Low-pass in integer arithmetic, keeping every fourth output. The sum is
    // taken wide so that a full-scale input cannot overflow it.
    auto& x = m_inHistory;
    auto& y = m_outHistory;
    for (int n = 0; n < FRAME_LENGTH; ++n) {
        const int64_t in = samples[n];
        // The coefficients are scaled by 4096, which the shift by 12 removes. For a constant input
        // the gain is 215 / 216, so the level passes almost unchanged.
        const int64_t sum = 13 * in + 54 * int64_t(x[0]) + 81 * int64_t(x[1]) + 54 * int64_t(x[2]) +
                            13 * int64_t(x[3]) + 10401 * int64_t(y[0]) - 10628 * int64_t(y[1]) +
                            5028 * int64_t(y[2]) - 921 * int64_t(y[3]);
        const int32_t outValue = int32_t(sum >> 12);
        x = {int32_t(in), x[0], x[1], x[2]};
        y = {outValue, y[0], y[1], y[2]};
        // The filter still runs on every sample, because each output feeds the next ones; only the
        // storing is thinned.
        if (n % 4 == 0)
            out[n / 4] = float(outValue);
    }
}

void VoicePitchAnalyzer::Refine(float left, float centre, float right, float& offset, float& ratio) const
{
    const float low = std::min(left, right);
    // Autocorrelation values can be negative, so all three are lifted until the lowest is 0 and
    // the ratios fit the table.
    if (low < 0) {
        left -= low;
        centre -= low;
        right -= low;
    }
    if (centre <= 0) {
        offset = 1.0f;
        ratio = 1.0f;
        return;
    }
    // A neighbour can exceed the centre when `Candidates` falls back to a lag that is no local
    // maximum; the clamp keeps the index in the table. The offset counts from the left neighbour,
    // so 1 means the centre itself.
    const int i = std::clamp(int(left / centre * 128.0f), 0, kParabolaSteps - 1);
    const int j = std::clamp(int(right / centre * 128.0f), 0, kParabolaSteps - 1);
    offset = m_parabolaOffset[size_t(i * kParabolaSteps + j)];
    ratio = m_parabolaValue[size_t(i * kParabolaSteps + j)];
}

float VoicePitchAnalyzer::Weight(float distance, float spread) const
{
    const int d = std::clamp(Near(distance), 0, kWeightSize - 1);
    const int c = std::clamp(Near(spread), 1, kWeightSize - 1);
    return m_weights[size_t(d * kWeightSize + c)];
}

void VoicePitchAnalyzer::Spectrum(const float* emphasised, Window& window)
{
    m_transformIn.fill(0.0f);
    // Samples go to even slots with zeros between them. The spectrum then repeats every WINDOW
    // bins, and `Autocorrelate` reads even slots back to match.
    for (int i = 0; i < WINDOW; ++i)
        m_transformIn[size_t(2 * i)] = emphasised[i] * m_hamming[size_t(i)];
    m_fft->forward(m_transformIn.data(), window.re.data(), window.im.data());
    for (int k = 0; k < BINS; ++k) {
        const float re = std::fabs(window.re[size_t(k)] / float(FFT_SIZE));
        const float im = std::fabs(window.im[size_t(k)] / float(FFT_SIZE));
        // Approximates the length of (re, im) without a square root: the larger part plus 0.4 of
        // the smaller, so 3 and 4 give 5.2 instead of 5.
        const float magnitude = 0.7f * (re + im) + 0.3f * std::fabs(re - im);
        window.magnitude[size_t(k)] = magnitude;
        // From here `re` holds the compressed spectrum for the inverse transform, while
        // `magnitude` keeps the plain values for peaks and scoring. Magnitudes below 1 compress to
        // 0.
        window.re[size_t(k)] = m_compression[std::min<size_t>(size_t(magnitude), COMPRESSION_LAST)];
        window.im[size_t(k)] = 0.0f;
    }
    window.re[BINS] = window.im[BINS] = window.magnitude[BINS] = 0.0f;
    // The upper half mirrors the lower, as the spectrum of a real signal does.
    for (int k = 1; k < BINS; ++k) {
        window.re[size_t(WINDOW - k)] = window.re[size_t(k)];
        window.im[size_t(WINDOW - k)] = 0.0f;
        window.magnitude[size_t(WINDOW - k)] = window.magnitude[size_t(k)];
    }
}

void VoicePitchAnalyzer::FindPeaks(Window& window) const
{
    const auto& m = window.magnitude;
    window.peaks.clear();
    const float highest = *std::max_element(m.begin() + 2, m.begin() + PEAK_BINS);
    // A peak must exceed 2% of the highest bin and at least 5: a highest bin of 1000 asks for 20,
    // one of 100 asks for 5.
    float threshold = 0.02f * highest;
    if (!(threshold > 5.0f))
        threshold = 5.0f;
    for (int k = 2; k < PEAK_BINS - 1; ++k) {
        const float centre = m[size_t(k)];
        if (!(centre > m[size_t(k - 1)] && centre > m[size_t(k + 1)] && centre > threshold))
            continue;
        float offset = 1.0f;
        float ratio = 1.0f;
        Refine(m[size_t(k - 1)], centre, m[size_t(k + 1)], offset, ratio);
        // Peaks are stored in rising frequency, an order that `Evidence` and `SinglePartial` rely
        // on. With neighbours 50 and 75 around 100 at bin 10, the peak lies at 10.17 bins.
        window.peaks.push_back({(float(k) - 1.0f + offset) * BIN_WIDTH, ratio * centre});
    }
}

void VoicePitchAnalyzer::WeighContinuity(std::vector<Peak>& peaks, const std::vector<Peak>& a,
                                         const std::vector<Peak>& b) const
{
    for (Peak& peak : peaks) {
        float nearest = 1e9f;
        for (const std::vector<Peak>* others : {&a, &b})
            for (const Peak& other : *others)
                nearest = std::min(nearest, std::fabs(peak.frequency - other.frequency));
        // Scales by closeness to the nearest peak of the other lists, never below one half. At 400
        // Hz the spread is 40, so a neighbour 10 Hz away gives a factor of 0.78. A peak with no
        // neighbour within 127 Hz keeps its amplitude.
        if (nearest < 127.0f) {
            const float spread = float(std::min(Near(0.1 * peak.frequency), 127));
            peak.amplitude *= std::max(0.5f, Weight(nearest, spread));
        }
    }
}

void VoicePitchAnalyzer::Autocorrelate(Window& window)
{
    // Less weight on the lowest bins, where hum and breath sit.
    const float lowBins[4] = {0.1f, 0.2f, 0.5f, 0.7f};
    for (int k = 0; k < 4; ++k) {
        window.re[size_t(k)] *= lowBins[k];
        window.magnitude[size_t(k)] *= lowBins[k];
    }
    // Bins 1 to 3 have mirror images, which must change with them to keep the spectrum symmetric;
    // bin 0 has none.
    for (int k = 1; k < 4; ++k) {
        window.re[size_t(WINDOW - k)] = window.re[size_t(k)];
        window.magnitude[size_t(WINDOW - k)] = window.magnitude[size_t(k)];
    }
    m_fft->inverse(window.re.data(), window.im.data(), m_transformOut.data());
    for (int m = 0; m < WINDOW; ++m)
        m_lagValues[size_t(m)] = m_transformOut[size_t(2 * m)];
}

bool VoicePitchAnalyzer::Candidates(Window& window)
{
    const auto& r = m_lagValues;
    std::array<int, 3> lags{0, 0, 0};
    int found = 0;
    for (int lag = MIN_LAG; lag <= MAX_LAG; ++lag) {
        if (!(r[size_t(lag)] > r[size_t(lag - 1)] && r[size_t(lag)] > r[size_t(lag + 1)]))
            continue;
        // Keep the three largest, largest first.
        int at = std::min(found, 3);
        // Smaller entries shift down as the new lag climbs. With three already kept, the first
        // step writes nothing and so drops the third.
        while (at > 0 && r[size_t(lag)] > r[size_t(lags[size_t(at - 1)])]) {
            if (at < 3)
                lags[size_t(at)] = lags[size_t(at - 1)];
            --at;
        }
        if (at < 3)
            lags[size_t(at)] = lag;
        found = std::min(found + 1, 3);
    }
    if (found == 0) {
        // No local maximum: the largest value of the range stands in.
        lags[0] = MIN_LAG;
        for (int lag = MIN_LAG; lag <= MAX_LAG; ++lag)
            if (r[size_t(lag)] > r[size_t(lags[0])])
                lags[0] = lag;
    }
    // Missing places repeat the previous lag, so the later steps can count on three candidates.
    // The second must be filled before the third copies it.
    if (found < 2)
        lags[1] = lags[0];
    if (found < 3)
        lags[2] = lags[1];

    for (size_t i = 0; i < 3; ++i) {
        const int lag = lags[i];
        float offset = 1.0f;
        float ratio = 1.0f;
        Refine(r[size_t(lag - 1)], r[size_t(lag)], r[size_t(lag + 1)], offset, ratio);
        const float period = float(lag) - 1.0f + offset;
        window.frequency[i] = period > 0 ? std::min(float(RATE) / period, MAX_FREQUENCY) : MAX_FREQUENCY;
    }

    // A pitch held until the last call does not jump away at once.
    const bool held = m_lastPitch > 1.0f && m_frameCount - m_acceptedFrame <= 1 && m_harmonicLevel > 200.0f;
    const bool allFar = std::all_of(window.frequency.begin(), window.frequency.end(),
                                    [this](float f) { return std::fabs(f - m_lastPitch) > 30.0f; });
    if (held && allFar) {
        // The weakest candidate gives way to the old pitch, so that it competes in the scoring.
        // The true answer sets `m_jump`, which stops mere closeness to the old pitch from renewing
        // its acceptance in `Process`.
        window.frequency[2] = m_lastPitch + 1.0f;
        return true;
    }
    return false;
}

float VoicePitchAnalyzer::MagnitudeAt(const Window& window, float frequency) const
{
    // With bins 43 Hz apart, 440 Hz reads bin 10.
    return window.magnitude[size_t(std::clamp(Near(frequency / BIN_WIDTH), 0, WINDOW - 1))];
}

void VoicePitchAnalyzer::Evidence(Window& window) const
{
    const auto& f = window.frequency;
    std::array<float, 3> spread{};
    std::array<float, 3> tolerance{};
    // Starting at 1 avoids a division by zero and keeps a score resting on few weak matches low.
    std::array<float, 3> weightSum{1.0f, 1.0f, 1.0f};
    std::array<float, 3>& score = window.score;
    score = {0.0f, 0.0f, 0.0f};
    for (size_t i = 0; i < 3; ++i) {
        // For a candidate at 400 Hz the spread is 20 and the tolerance 40; from 160 Hz down they
        // stay at 8 and 16.
        spread[i] = float(Near(std::max(8.0f, 0.05f * f[i])));
        tolerance[i] = 2.0f * std::max(8.0f, 0.05f * f[i]);
    }
    const float limit = *std::max_element(f.begin(), f.end()) + 200.0f;
    const float thirds[3] = {0.3333f, 0.3333f, 0.333f};

    const auto& peaks = window.peaks;
    for (size_t p = 0; p < peaks.size(); ++p) {
        const float w = peaks[p].frequency;
        const float q = peaks[p].amplitude;
        for (size_t i = 0; i < 3; ++i) {
            if (!(std::fabs(w - f[i]) < 30.0f))
                continue;
            // A partial at half the peak's frequency suggests that the candidate is an octave too
            // high, so its magnitude counts against the match.
            float g = std::max(0.0f, 0.25f * q - MagnitudeAt(window, w / 2.0f));
            if (f[i] > 500.0f)
                g = std::max(0.0f, g - MagnitudeAt(window, w * thirds[i]));
            const float k = float(std::exp(-Near(std::fabs(w - f[i])) / double(spread[i])));
            score[i] += g * k;
            weightSum[i] += k;
            // Each peak counts for the first candidate it fits. When `SinglePartial` has made all
            // three equal, the first collects the whole score.
            break;
        }
        for (size_t p2 = p + 1; p2 < peaks.size(); ++p2) {
            const float w2 = peaks[p2].frequency;
            const float q2 = peaks[p2].amplitude;
            // Peaks more than ten times apart in amplitude are not taken as neighbouring partials.
            if (q2 * 10.0f < q || q * 10.0f < q2)
                continue;
            // Peaks come in rising frequency, so the remaining ones are further away still.
            if (w2 - w > limit)
                break;
            const float spacing = std::fabs(w2 - w);
            for (size_t i = 0; i < 3; ++i) {
                if (!(std::fabs(spacing - f[i]) < tolerance[i]))
                    continue;
                // Peaks at 400 and 800 suggest 400, but if the voice is at 200 there is a partial
                // at 600, halfway between them, and the match loses by it. The quarter sum beats
                // the smaller amplitude once one peak is over three times the other.
                float g = std::max(0.0f, std::max(std::min(q, q2), 0.25f * (q + q2)) -
                                             MagnitudeAt(window, (w2 + w) / 2.0f));
                if (f[i] > 500.0f)
                    g = std::max(0.0f, g - MagnitudeAt(window, 0.66f * w2 + 0.33f * w));
                const float k = float(std::exp(-Near(std::fabs(spacing - f[i])) / double(spread[i])));
                score[i] += g * k;
                weightSum[i] += k;
                break;
            }
        }
    }
    for (size_t i = 0; i < 3; ++i)
        score[i] /= weightSum[i];
}

// A sound whose fundamental outweighs its partials (a pure tone, a whistle,
// a low voice with a weak octave) gives the autocorrelation of the
// compressed spectrum little harmonic spacing to find: its lag maxima mostly
// echo the width of the fundamental's peak, tilted by the damping of the
// lowest bins, and read up to a fifth sharp below 250 Hz, the more so the
// louder the tone; the peak's own interpolation between bins 43 Hz apart is a
// few percent off below 120 Hz. When the lowest peak of the window is its
// strongest, its candidates all take the period of the signal itself: the
// lag near that peak's period where the signal best matches itself,
// interpolated between lags (the partials repeat with it). Every later step
// (merging, history, the decision) then sees the same frequency, however
// loud the tone.
void VoicePitchAnalyzer::SinglePartial(Window& window, const float* signal, int32_t length) const
{
    // The peaks come lowest first: the fundamental leads when it is the
    // strongest of them.
    if (window.peaks.empty())
        return;
    const auto strongest = std::max_element(window.peaks.begin(), window.peaks.end(),
                                            [](const Peak& a, const Peak& b) { return a.amplitude < b.amplitude; });
    if (strongest != window.peaks.begin())
        return;
    const float peak = window.peaks.front().frequency;
    if (!(peak > 0.0f))
        return;
    // The period in lags: a 200 Hz peak gives 55.1, searched from 44 to 69 where the range limits
    // allow.
    const float expected = float(RATE) / peak;
    const int32_t low = std::max<int32_t>(MIN_LAG - 1, int32_t(expected * 0.8f));
    // One lag past the range of the spectrum's candidates, so that a period
    // at its end (80 Hz is 137.8 lags) is still a maximum between two lags.
    const int32_t high = std::min<int32_t>({MAX_LAG + 2, int32_t(expected * 1.25f) + 1, length / 2});
    if (high - low < 2)
        return;
    std::array<float, MAX_LAG + 3> match{};
    for (int32_t lag = low; lag <= high; ++lag) {
        double cross = 0;
        double first = 0;
        double second = 0;
        for (int32_t n = 0; n + lag < length; ++n) {
            cross += double(signal[n]) * signal[n + lag];
            first += double(signal[n]) * signal[n];
            second += double(signal[n + lag]) * signal[n + lag];
        }
        // Dividing by the energy of both stretches makes long lags, which compare fewer samples,
        // comparable with short ones. A stretch of silence counts as no match.
        match[size_t(lag)] = first > 0 && second > 0 ? float(cross / std::sqrt(first * second)) : 0.0f;
    }
    int32_t best = low + 1;
    for (int32_t lag = low + 1; lag < high; ++lag)
        if (match[size_t(lag)] > match[size_t(best)])
            best = lag;
    const float left = match[size_t(best - 1)];
    const float centre = match[size_t(best)];
    const float right = match[size_t(best + 1)];
    // Without a real maximum of at least 0.5 the candidates stay as the spectrum gave them.
    if (!(centre > left && centre >= right) || centre < 0.5f)
        return;
    const float curve = left - 2.0f * centre + right;
    // The vertex of a parabola through three matches: 0.90, 0.98 and 0.94 give a curve of -0.12
    // and a shift of +0.17, so lag 55 becomes 55.17, or 199.9 Hz.
    const float shift = curve < 0 ? 0.5f * (left - right) / curve : 0.0f;
    const float period = float(best) + std::clamp(shift, -0.5f, 0.5f);
    window.frequency.fill(std::min(float(RATE) / period, MAX_FREQUENCY));
}

float VoicePitchAnalyzer::Process(const int16_t* samples, float* best)
{
    if (best)
        *best = 0.0f;
    if (!m_ready || !samples)
        return 0.0f;
    ++m_frameCount;

    // The tail of the last call moves to the front before new samples overwrite it, so the windows
    // run across the frame border without a gap.
    std::copy(m_buffer.end() - CARRIED, m_buffer.end(), m_buffer.begin());
    Decimate(samples, m_buffer.data() + CARRIED);

    std::array<float, BUFFER> emphasised{};
    emphasised[0] = m_buffer[0] - 0.82f * m_emphasisHistory;
    // Subtracting 0.82 of the previous sample weakens low frequencies against high ones.
    for (int i = 1; i < BUFFER; ++i)
        emphasised[size_t(i)] = m_buffer[size_t(i)] - 0.82f * m_buffer[size_t(i - 1)];
    m_emphasisHistory = m_buffer[DECIMATED];

    bool anyPeak = false;
    for (size_t w = 0; w < 3; ++w) {
        Spectrum(emphasised.data() + w * 128, m_windows[w]);
        FindPeaks(m_windows[w]);
        anyPeak = anyPeak || !m_windows[w].peaks.empty();
    }
    // Silence ends the call early but has already been counted, so at the next call the last
    // acceptance is two calls old and the pitch is no longer held.
    if (!anyPeak) {
        m_prevPeaks.clear();
        m_lastBest = 0.0f;
        m_lastAnswer = 0.0f;
        return 0.0f;
    }

    // Peaks that persist across windows and calls are trusted more.
    const std::vector<Peak> none;
    // Window 0 needs the peaks of the last call, so this must come before `m_prevPeaks` is
    // replaced. Only the frequencies of the other lists are read, so weights changed earlier don't
    // matter.
    WeighContinuity(m_windows[0].peaks, m_windows[1].peaks, m_prevPeaks);
    WeighContinuity(m_windows[1].peaks, m_windows[0].peaks, m_windows[2].peaks);
    WeighContinuity(m_windows[2].peaks, m_windows[1].peaks, none);
    m_prevPeaks = m_windows[2].peaks;

    m_jump = false;
    for (Window& window : m_windows) {
        Autocorrelate(window);
        if (Candidates(window))
            m_jump = true;
        // Runs on the samples before emphasis. It may replace the candidates just found, so it
        // must come before they are scored.
        SinglePartial(window, m_buffer.data(), BUFFER);
        Evidence(window);
    }

    std::vector<Candidate> merged;
    float strongest = 0.0f;  // H: the largest of the nine scores
    for (const Window& window : m_windows) {
        for (size_t i = 0; i < 3; ++i) {
            const float f = window.frequency[i];
            const float s = window.score[i];
            strongest = std::max(strongest, s);
            auto entry = std::find_if(merged.begin(), merged.end(), [f](const Candidate& c) {
                // Candidates within 15 Hz or 6% are one. 400 with weight 30 and 410 with score 10
                // merge to 402.5 with weight 40; if both weights are 0 the entry stays, as the
                // mean would divide by zero.
                return std::fabs(f - c.frequency) < std::max(15.0f, 0.06f * std::max(f, c.frequency));
            });
            if (entry == merged.end()) {
                merged.push_back({f, s});
            } else if (s > 0 || entry->weight > 0) {
                entry->frequency = (entry->frequency * entry->weight + f * s) / (entry->weight + s);
                entry->weight += s;
            }
        }
    }
    for (Candidate& entry : merged)
        for (const Candidate& previous : m_prevCandidates) {
            const float distance = std::fabs(entry.frequency - previous.frequency);
            // Candidates near those of the last call gain from their faded weight, which favours a
            // steady pitch.
            if (distance < 60.0f)
                entry.weight += previous.weight * float(std::exp(-Near(distance) / 30.0));
        }
    // The penalties below use weights from before any penalty, so their order doesn't matter.
    std::vector<float> before;
    for (const Candidate& entry : merged)
        before.push_back(entry.weight);
    for (size_t h = 0; h < merged.size(); ++h)
        for (size_t o = 0; o < merged.size(); ++o) {
            const float distance = std::fabs(merged[h].frequency - 2.0f * merged[o].frequency);
            // A candidate an octave above another loses up to 0.3 of the other's weight: 400 Hz
            // with 90 beside 200 Hz with 100 falls to 60. Without the index test, a candidate
            // below 60 Hz would penalise itself.
            if (o != h && distance < 60.0f)
                merged[h].weight -= 0.3f * before[o] * float(std::exp(-Near(distance) / 30.0));
        }

    float bestWeight = -1.0f;
    float g = 0.0f;
    for (const Candidate& entry : merged)
        if (entry.weight > bestWeight) {
            bestWeight = entry.weight;
            g = entry.frequency;
        }
    float level = 0.0f;
    // Sums the first four harmonics over the three windows; a winner at the frequency cap gets
    // level 0.
    if (g < MAX_FREQUENCY)
        for (const Window& window : m_windows)
            for (int v = 1; v <= 4; ++v)
                level += MagnitudeAt(window, g * float(v));
    m_prevCandidates = merged;
    // Weights fade before the next call uses them, more slowly near the winner.
    for (Candidate& entry : m_prevCandidates)
        entry.weight *= std::fabs(entry.frequency - g) < 30.0f ? 0.6f : 0.3f;
    float out = g;

    // Decision on this call's answer.
    const float B = bestWeight;
    const float E = level;
    const float H = strongest;
    const float P = m_lastPitch;
    const int32_t n = m_frameCount;
    const float off = std::fabs(g - P);
    float answer = 0.0f;
    // After silence P is 0, so a new note always counts as far off and needs H * E of at least
    // 1500: with E at 130, H = 10 fails and H = 12 passes.
    const bool doubtful =
        (B < 200.0f && E < 120.0f) || (B * H < 2000.0f && E < 100.0f && off > 20.0f) || (off > 20.0f && H * E < 1500.0f);
    if (doubtful) {
        // One doubtful call is bridged with the old pitch or a nearby new one. The acceptance is
        // not renewed here, so after acceptance at call 10, call 11 is bridged and call 12 isn't.
        if (n - m_acceptedFrame <= 1)
            answer = off > 20.0f ? P : g;
    } else {
        answer = g;
        m_acceptedFrame = n;
    }
    if (answer > 1.0f) {
        g = answer;
        out = answer;
    }
    // Staying within 15 Hz of the last pitch at a moderate level is enough to keep it going, even
    // when the test above found it doubtful.
    if (std::fabs(g - P) < 15.0f && E > 50.0f) {
        answer = g;
        if (!m_jump)
            m_acceptedFrame = n;
    }
    if (H <= 5.0f) {
        // Ages the acceptance by one call, so that the next call can't bridge from it.
        --m_acceptedFrame;
        answer = 0.0f;
    }
    // Strong harmonics overrule every doubt above, so this test has to come last.
    if (E >= 300.0f) {
        m_acceptedFrame = n;
        answer = g;
    }
    m_harmonicLevel = E;
    m_lastBest = B;
    m_lastAnswer = answer;
    // Becomes P for the next call; an answer of 0 also ends the hold in `Candidates`.
    m_lastPitch = answer;
    if (best)
        *best = out;
    return answer;
}
