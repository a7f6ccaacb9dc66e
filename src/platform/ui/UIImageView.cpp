/*
 * Shows one picture, or runs a list of timed frames in its place. Frames of an animated image and
 * the animation images both reach m_playing through play(), which posts one delayed call on the
 * main loop; showNextFrame advances the index and posts the next. While m_playing holds frames,
 * displayedImage answers from it; once it is empty, the highlighted or plain image shows again.
 */
#include "platform/ui/UIImageView.h"

#include "platform/MainLoop.h"
#include "platform/ui/UIDrawing.h"

#include <chrono>
#include <cmath>

namespace ui {

namespace {
constexpr const char* kFrameKey = "UIImageView.frame";
constexpr double kDefaultFrameSeconds = 1.0 / 30.0;
} // namespace

UIImageView::UIImageView(UIImagePtr image) : UIView(Rect(0, 0, image ? image->size().width : 0, image ? image->size().height : 0))
{
    setUserInteractionEnabled(false);
    setImage(std::move(image));
}

UIImageView::~UIImageView()
{
    if (!m_playing.empty())
        platform::MainLoop::main().cancelPrevious(this, kFrameKey);
}

void UIImageView::setImage(UIImagePtr image)
{
    noteChange();
    m_image = std::move(image);
    setNeedsDisplay();
    // A still image set while the animation images play leaves them running, since m_playsImage is
    // then false.
    if (m_image && !m_image->images().empty()) {
        std::vector<PlayedFrame> frames;
        for (size_t i = 0; i < m_image->images().size(); ++i)
            frames.push_back({m_image->images()[i], m_image->frameDurations()[i]});
        play(std::move(frames), 0);
        m_playsImage = true;
    } else if (m_playsImage) {
        // A still image ends the frames of the animated one it replaces.
        stopAnimating();
    }
}

void UIImageView::setAnimationImages(std::vector<UIImagePtr> images)
{
    std::erase(images, nullptr);
    if (images.empty())
        stopAnimating();
    // A run already under way keeps the old frames, because startAnimating copied them into
    // m_playing.
    m_animationImages = std::move(images);
}

void UIImageView::startAnimating()
{
    if (m_animationImages.empty())
        return;
    // Four images over 1 s get 0.25 s each.
    const double each = m_animationDuration > 0 ? m_animationDuration / double(m_animationImages.size())
                                                : kDefaultFrameSeconds;
    std::vector<PlayedFrame> frames;
    for (const auto& image : m_animationImages)
        frames.push_back({image, each});
    play(std::move(frames), std::max(m_animationRepeatCount, 0));
    m_playsImage = false;
}

void UIImageView::stopAnimating()
{
    if (m_playing.empty())
        return;
    platform::MainLoop::main().cancelPrevious(this, kFrameKey);
    m_playing.clear();
    m_frameIndex = 0;
    m_playsImage = false;
    setNeedsDisplay();
}

UIImagePtr UIImageView::displayedImage() const
{
    if (!m_playing.empty())
        return m_playing[m_frameIndex].image;
    return m_highlighted && m_highlightedImage ? m_highlightedImage : m_image;
}

void UIImageView::play(std::vector<PlayedFrame> frames, int repeatCount)
{
    // Without this, a restart would leave two chains of calls stepping the same index.
    platform::MainLoop::main().cancelPrevious(this, kFrameKey);
    m_playing = std::move(frames);
    m_frameIndex = 0;
    m_cyclesLeft = repeatCount;
    setNeedsDisplay();
    scheduleNextFrame();
}

void UIImageView::scheduleNextFrame()
{
    // Needs at least one frame in m_playing. Times round to whole milliseconds, so 1/30 s waits 33
    // ms, and a zero or negative time waits 1 ms.
    const auto delay = std::chrono::milliseconds(std::max<int64_t>(1, std::llround(m_playing[m_frameIndex].seconds * 1000)));
    // Session-free: the view cancels its frames when it goes, so the raw
    // pointer never dangles, and a picture plays whoever is logged in.
    platform::MainLoop::main().postDelayed(delay, platform::sessionFree([this] { showNextFrame(); }), this, kFrameKey);
}

void UIImageView::showNextFrame()
{
    if (m_playing.empty())
        return;
    if (++m_frameIndex == m_playing.size()) {
        m_frameIndex = 0;
        // With three frames and a repeat count of 2, the count falls to 1 after the third step and
        // to 0 after the sixth, which stops the run. A count of 0 from the start skips the
        // decrement and plays on.
        if (m_cyclesLeft > 0 && --m_cyclesLeft == 0) {
            stopAnimating();
            return;
        }
    }
    setNeedsDisplay();
    scheduleNextFrame();
}

void UIImageView::drawRect(cairo_t* cr, Rect) { drawFaded(cr, 1); }

void UIImageView::drawFaded(cairo_t* cr, double alpha) const
{
    if (UIImagePtr shown = displayedImage())
        drawImage(cr, *shown, bounds(), contentMode(), alpha);
}

void UIImageView::describe(std::string& out) const
{
    if (m_image)
        out += " image=" + (m_image->name().empty() ? std::string("(unnamed)") : m_image->name());
    if (isAnimating())
        out += " frame=" + std::to_string(m_frameIndex + 1) + "/" + std::to_string(m_playing.size());
}

} // namespace ui
