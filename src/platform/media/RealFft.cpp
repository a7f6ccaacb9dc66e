/*
 * Runs FFTW's real transforms in buffers the object owns and repacks FFTW's N/2 + 1 bins into N/2.
 * Both plans are tied to those buffers, so each call copies its input in and its result out, and
 * both directions overwrite the same memory. Making and destroying plans takes the process-wide
 * lock; running them does not.
 */
#include "platform/media/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

namespace platform {

namespace {
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

RealFft::RealFft(int32_t log2Size) : m_size(int32_t(1) << log2Size)
{
    std::lock_guard<std::mutex> guard(plannerLock());
    m_real = fftwf_alloc_real(size_t(m_size));
    auto* spectrum = fftwf_alloc_complex(size_t(m_size / 2 + 1));
    m_spectrum = spectrum;
    m_forwardPlan = fftwf_plan_dft_r2c_1d(m_size, m_real, spectrum, FFTW_ESTIMATE);
    m_inversePlan = fftwf_plan_dft_c2r_1d(m_size, spectrum, m_real, FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    std::lock_guard<std::mutex> guard(plannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_forwardPlan));
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_inversePlan));
    fftwf_free(m_real);
    fftwf_free(m_spectrum);
}

void RealFft::forward(const float* in, float* re, float* im)
{
    auto* spectrum = static_cast<fftwf_complex*>(m_spectrum);
    std::copy(in, in + m_size, m_real);
    fftwf_execute(static_cast<fftwf_plan>(m_forwardPlan));
    const int32_t half = m_size / 2;
    // With real input, bins 0 and N/2 have no imaginary part, so the real value of bin N/2 fits in
    // im[0].
    re[0] = 2.0f * spectrum[0][0];
    im[0] = 2.0f * spectrum[half][0];
    for (int32_t k = 1; k < half; ++k) {
        re[k] = 2.0f * spectrum[k][0];
        im[k] = 2.0f * spectrum[k][1];
    }
}

void RealFft::inverse(const float* re, const float* im, float* out)
{
    auto* spectrum = static_cast<fftwf_complex*>(m_spectrum);
    const int32_t half = m_size / 2;
    spectrum[0][0] = re[0];
    spectrum[0][1] = 0;
    spectrum[half][0] = im[0];
    spectrum[half][1] = 0;
    for (int32_t k = 1; k < half; ++k) {
        spectrum[k][0] = re[k];
        spectrum[k][1] = im[k];
    }
    // The complex-to-real plan overwrites its input, which is ours to lose.
    fftwf_execute(static_cast<fftwf_plan>(m_inversePlan));
    // Nothing is divided by N: with N = 8, forward() followed by inverse() returns the input times
    // 16.
    std::copy(m_real, m_real + m_size, out);
}

} // namespace platform
