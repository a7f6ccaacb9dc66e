/*
 * Draws a ring over a half-transparent track with two shape layers, and lets setProgress empty the
 * ring by animating its stroke end. The circles are rebuilt from the stored line widths and
 * m_offset. The setters write straight to the layers, so the constructor creates those first. With
 * a positive step a repeating timer runs beside the animation until stopTimer cancels it.
 */
#include "live_room/XXProgressView.h"

#include "platform/ui/CABasicAnimation.h"

#include <chrono>
#include <cmath>
#include <numbers>

XXProgressView::XXProgressView(ui::Rect frame) : ui::UIView(frame)
{
    setBackgroundColor(ui::clearColor());
    layoutViews();
    // The track's radius depends on this width and setProgressLineWidth draws the track, so this
    // one is set first.
    setBackgourndLineWidth(7);
    setProgressLineWidth(9);
    m_percentage = 0;
    m_offset = 0;
    m_sumSteps = 0;
    m_step = 0;
}

XXProgressView::~XXProgressView()
{
    stopTimer();
}

void XXProgressView::layoutViews()
{
    m_backgroundLayer = ui::make<ui::CAShapeLayer>(bounds());
    m_backgroundLayer->setFillColor(std::nullopt);
    m_backgroundLayer->setStrokeColor(ui::Color{0, 0, 0, 0.5});
    m_progressLayer = ui::make<ui::CAShapeLayer>(bounds());
    m_progressLayer->setFillColor(std::nullopt);
    m_progressLayer->setStrokeColor(ui::rgb(243, 52, 117));
    m_progressLayer->setLineCap(ui::LineCap::Round);
    m_progressLayer->setLineJoin(ui::LineJoin::Round);
    addSubview(m_backgroundLayer);
    addSubview(m_progressLayer);
}

void XXProgressView::drawTrack()
{
    const double w = bounds().width();
    m_trackRadius = (w - m_backgroundLineWidth) / 2 - m_offset - 1.5;
    const ui::Point centre{bounds().midX(), bounds().midY()};
    m_backgroundLayer->setPath(
        ui::UIBezierPath::bezierPathWithArcCenter(centre, m_trackRadius, 0, 2 * std::numbers::pi, true));
}

void XXProgressView::drawRing()
{
    const double w = bounds().width();
    m_ringRadius = (w - m_progressLineWidth) / 2 - m_offset;
    const ui::Point centre{bounds().midX(), bounds().midY()};
    // Starts at the top instead of the right, so the stroke end is measured clockwise from there.
    m_progressLayer->setPath(ui::UIBezierPath::bezierPathWithArcCenter(centre, m_ringRadius, -std::numbers::pi / 2,
                                                                       3 * std::numbers::pi / 2, true));
}

void XXProgressView::setPercentage(double percentage)
{
    m_percentage = percentage;
    drawRing();
}

void XXProgressView::setBackgourndLineWidth(double width)
{
    m_backgroundLineWidth = width;
    m_backgroundLayer->setLineWidth(width);
}

void XXProgressView::setProgressLineWidth(double width)
{
    m_progressLineWidth = width;
    m_progressLayer->setLineWidth(width);
    drawTrack();
    drawRing();
}

void XXProgressView::setBackgroundStrokeColor(std::optional<ui::Color> colour)
{
    m_backgroundStrokeColor = colour;
    m_backgroundLayer->setStrokeColor(colour);
}

void XXProgressView::setProgressStrokeColor(std::optional<ui::Color> colour)
{
    m_progressStrokeColor = colour;
    m_progressLayer->setStrokeColor(colour);
}

void XXProgressView::setProgress(double progress)
{
    setPercentage(progress);
    // Sets the resting value, so the ring stays empty once the animation from progress to 0 is
    // over.
    m_progressLayer->setStrokeEnd(0);
    auto runDown = ui::CABasicAnimation::animationWithKeyPath("strokeEnd");
    runDown->setFromValue(progress);
    runDown->setToValue(0.0);
    runDown->setDuration(kRunDownSeconds);
    m_progressLayer->addAnimation(runDown, "strokeEndAnimation");

    // A new run-down replaces the number timer of the last one; with no step
    // there is nothing to count, and an interval of 0 would only spin.
    stopTimer();
    if (m_step <= 0)
        return;
    // A step of 0.05 gives 50 ms; 0.0004 would round to 0 and is raised to 1 ms.
    const auto interval = std::chrono::milliseconds(std::max<int64_t>(1, std::llround(m_step * 1000)));
    m_timer = platform::MainLoop::main().addTimer(interval, m_scope.bind([this] {
        m_sumSteps -= m_step;
        if (m_sumSteps <= kRunDownSeconds)
            stopTimer();
    }), true, this);
}

void XXProgressView::stopTimer()
{
    // An id of 0 means no timer, so a repeated call does nothing.
    if (m_timer != 0)
        platform::MainLoop::main().cancel(m_timer);
    m_timer = 0;
}
