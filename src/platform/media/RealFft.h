// A real FFT of 2^n points over FFTW (single precision) in the packed form the
// voice pitch analyzer's thresholds were set for: N/2 complex bins, bin 0
// holding the zero-frequency value as its real part and the half-rate value
// as its imaginary part; the forward result is twice the DFT, the inverse is
// the unnormalised inverse DFT. Plans are made once, at construction, under a
// process-wide lock (FFTW's planner is not thread-safe); one object serves one
// thread at a time. Not for complex input or sizes that are no power of two.
#pragma once

#include <cstdint>

namespace platform {

class RealFft {
public:
    explicit RealFft(int32_t log2Size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int32_t size() const { return m_size; }
    // `in` holds size() samples; `re` and `im` receive size() / 2 values each.
    void forward(const float* in, float* re, float* im);
    // `re` and `im` hold size() / 2 packed bins; `out` receives size() samples.
    void inverse(const float* re, const float* im, float* out);

private:
    int32_t m_size;
    float* m_real;
    void* m_spectrum;  // fftwf_complex[size / 2 + 1]
    void* m_forwardPlan;
    void* m_inversePlan;
};

} // namespace platform
