/*
 * Draws numbered test pictures in place of a camera's. start() gives m_worker a callback that
 * allocates a fresh frame for each period, draws the pattern for its index, adds the torch mark
 * and passes the frame on. The pattern depends only on the number, the size and the camera side,
 * so any picture can be drawn again. Position and torch are atomics read for each frame, so a
 * change shows from the next picture on.
 */
#include "platform/media/SyntheticVideoSource.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Segments a..g of the digits 0-9, bit 0 = a (top), clockwise, g middle.
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Clips to the frame, so callers may pass rectangles that hang over an edge. The chroma planes
// have half the width and height, hence the halved bounds.
void fillRect(VideoFrame& f, int x, int y, int w, int h, uint8_t luma)
{
    const int x0 = std::clamp(x, 0, f.width), x1 = std::clamp(x + w, 0, f.width);
    const int y0 = std::clamp(y, 0, f.height), y1 = std::clamp(y + h, 0, f.height);
    for (int row = y0; row < y1; ++row)
        std::memset(f.y() + size_t(row) * f.width + x0, luma, size_t(std::max(0, x1 - x0)));
    // Neutral chroma under the digits so they read black on white at any size.
    const int cw = f.width / 2;
    for (int row = y0 / 2; row < y1 / 2; ++row) {
        std::memset(f.u() + size_t(row) * cw + x0 / 2, 128, size_t(std::max(0, x1 / 2 - x0 / 2)));
        std::memset(f.v() + size_t(row) * cw + x0 / 2, 128, size_t(std::max(0, x1 / 2 - x0 / 2)));
    }
}

// A digit is 4 units wide and 7 high with strokes one unit thick; digit must be 0 to 9, as it
// indexes the table directly.
void drawDigit(VideoFrame& f, int x, int y, int unit, int digit)
{
    const uint8_t s = kSegments[digit];
    const int w = unit * 4, h = unit * 7, t = unit;
    if (s & 0x01) fillRect(f, x, y, w, t, 16);
    if (s & 0x02) fillRect(f, x + w - t, y, t, h / 2 + t / 2, 16);
    if (s & 0x04) fillRect(f, x + w - t, y + h / 2, t, h / 2, 16);
    if (s & 0x08) fillRect(f, x, y + h - t, w, t, 16);
    if (s & 0x10) fillRect(f, x, y + h / 2, t, h / 2, 16);
    if (s & 0x20) fillRect(f, x, y, t, h / 2 + t / 2, 16);
    if (s & 0x40) fillRect(f, x, y + h / 2 - t / 2, w, t, 16);
}

} // namespace

// Sizes are rounded down to even numbers because the chroma planes are exactly half as large: 641
// becomes 640.
SyntheticVideoSource::SyntheticVideoSource(int32_t width, int32_t height, int32_t framesPerSecond)
    : m_width(width & ~1), m_height(height & ~1), m_fps(std::max(1, framesPerSecond))
{
}

SyntheticVideoSource::~SyntheticVideoSource()
{
    stop();
}

void SyntheticVideoSource::drawPattern(VideoFrame& f, uint64_t n, bool back)
{
    // Eight scrolling bars in luma, chroma by bar (tinted for the back camera).
    static constexpr uint8_t kLuma[8] = {235, 210, 170, 145, 106, 81, 41, 16};
    static constexpr uint8_t kU[8] = {128, 16, 166, 54, 202, 90, 240, 128};
    static constexpr uint8_t kV[8] = {128, 146, 16, 34, 222, 240, 110, 128};
    const int barWidth = std::max(1, f.width / 8);
    const int shift = int((n * 6) % uint64_t(f.width));
    // Runs of equal bars along a row: [x, end) belongs to bar `bar`.
    struct Run {
        int x, end, bar;
    };
    std::vector<Run> runs;
    for (int x = 0; x < f.width;) {
        const int bar = ((x + shift) / barWidth) % 8;
        // At width 640 a bar is 80 wide; picture 1 is shifted by 6, so the first run ends at 74
        // and the next begins there. The modulo above starts again at bar 0 where the width leaves
        // a remainder.
        const int end = std::min(f.width, x + (barWidth - (x + shift) % barWidth));
        runs.push_back({x, end, bar});
        x = end;
    }
    for (int y = 0; y < f.height; ++y) {
        uint8_t* row = f.y() + size_t(y) * f.width;
        const int shade = y * 24 / std::max(1, f.height);
        for (const Run& r : runs)
            std::memset(row + r.x, kLuma[r.bar] - shade, size_t(r.end - r.x));
    }
    const int cw = f.width / 2;
    for (int y = 0; y < f.height / 2; ++y) {
        uint8_t* u = f.u() + size_t(y) * cw;
        uint8_t* v = f.v() + size_t(y) * cw;
        for (const Run& r : runs) {
            // Rounding the end up leaves no gap at an odd border: a run ending at 75 fills chroma
            // column 37, and the run starting at 75 then overwrites it.
            const int x0 = r.x / 2, x1 = std::min(cw, (r.end + 1) / 2);
            if (x1 <= x0)
                continue;
            // Swapping the two chroma tables is all that tells the back camera from the front.
            std::memset(u + x0, back ? kV[r.bar] : kU[r.bar], size_t(x1 - x0));
            std::memset(v + x0, back ? kU[r.bar] : kV[r.bar], size_t(x1 - x0));
        }
    }
    // A square bouncing across the lower half.
    const int side = std::max(8, f.width / 6);
    const int span = std::max(1, f.width - side);
    // The position runs up to span and back down. At width 640 the side is 106 and the span 534,
    // so picture 60 gives 540 and the square stands at 1068 - 540 = 528, on its way back.
    const int pos = int(n * 9 % uint64_t(2 * span));
    const int bx = pos < span ? pos : 2 * span - pos;
    fillRect(f, bx, f.height * 2 / 3, side, side, 235);

    // The frame number, six digits on a white plate.
    const int unit = std::max(2, f.width / 60);
    const int digitW = unit * 4, gap = unit * 2;
    // Six digits with a gap around each: at width 640 the unit is 10, so the plate is 6 x 40 + 7 x
    // 20 = 380 wide and 110 high.
    const int plateW = 6 * digitW + 7 * gap, plateH = unit * 7 + 2 * gap;
    fillRect(f, gap, gap, plateW, plateH, 235);
    uint64_t value = n % 1000000;
    // Filled from the right with leading zeros; picture 1234567 reads 234567.
    for (int i = 5; i >= 0; --i) {
        drawDigit(f, gap * 2 + i * (digitW + gap), gap * 2, unit, int(value % 10));
        value /= 10;
    }
}

bool SyntheticVideoSource::start(FrameCallback onFrame)
{
    const uint64_t periodUs = 1000000 / uint64_t(m_fps);
    m_worker.start("SynthCamera", periodUs, [this, onFrame = std::move(onFrame)](uint64_t index, uint64_t dueMs) {
        VideoFrame frame;
        frame.allocate(m_width, m_height);
        drawPattern(frame, index, m_position == CameraPosition::Back);
        // Drawn after the pattern so that the white square in the top right corner lies over the
        // bars.
        if (m_torch)
            fillRect(frame, m_width - m_width / 8, 0, m_width / 8, m_width / 8, 255);
        frame.captureTimeMs = dueMs;
        onFrame(frame);
    });
    return true;
}

void SyntheticVideoSource::stop()
{
    m_worker.stop();
}

} // namespace platform
