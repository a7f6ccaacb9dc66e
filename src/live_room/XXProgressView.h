// The countdown ring: a ring over a dim track that, given a progress, runs
// down from it to empty in 30 s. The current-gift view and the gift panel's
// combo button lay one over their button. Main thread only; the number timer
// (step, sumSteps) draws nothing and never runs while step is 0.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/MainLoop.h"
#include "platform/ui/CAShapeLayer.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <optional>

class XXProgressView : public ui::UIView {
public:
    static constexpr double kRunDownSeconds = 30;

    explicit XXProgressView(ui::Rect frame);
    ~XXProgressView() override;
    std::string className() const override { return "XXProgressView"; }

    void setProgress(double progress);
    double Percentage() const { return m_percentage; }
    void setPercentage(double percentage);
    double backgourndLineWidth() const { return m_backgroundLineWidth; }
    void setBackgourndLineWidth(double width);
    double progressLineWidth() const { return m_progressLineWidth; }
    void setProgressLineWidth(double width);
    std::optional<ui::Color> backgroundStrokeColor() const { return m_backgroundStrokeColor; }
    void setBackgroundStrokeColor(std::optional<ui::Color> colour);
    std::optional<ui::Color> progressStrokeColor() const { return m_progressStrokeColor; }
    void setProgressStrokeColor(std::optional<ui::Color> colour);
    std::optional<ui::Color> digitTintColor() const { return m_digitTintColor; }
    void setDigitTintColor(std::optional<ui::Color> colour) { m_digitTintColor = colour; }
    double offset() const { return m_offset; }
    void setOffset(double offset) { m_offset = offset; }
    double step() const { return m_step; }
    void setStep(double step) { m_step = step; }
    double sumSteps() const { return m_sumSteps; }
    void setSumSteps(double sum) { m_sumSteps = sum; }
    bool timerRunning() const { return m_timer != 0; }

    const std::shared_ptr<ui::CAShapeLayer>& backgroundLayer() const { return m_backgroundLayer; }
    const std::shared_ptr<ui::CAShapeLayer>& progressLayer() const { return m_progressLayer; }
    // The radii the two circles were last drawn with.
    double trackRadius() const { return m_trackRadius; }
    double ringRadius() const { return m_ringRadius; }

private:
    void layoutViews();
    void drawTrack();
    void drawRing();
    void stopTimer();

    double m_backgroundLineWidth = 0;
    double m_progressLineWidth = 0;
    double m_percentage = 0;
    double m_offset = 0;
    std::optional<ui::Color> m_backgroundStrokeColor;
    std::optional<ui::Color> m_progressStrokeColor;
    std::optional<ui::Color> m_digitTintColor;
    double m_step = 0;
    double m_sumSteps = 0;
    double m_trackRadius = 0;
    double m_ringRadius = 0;
    std::shared_ptr<ui::CAShapeLayer> m_backgroundLayer;
    std::shared_ptr<ui::CAShapeLayer> m_progressLayer;
    platform::MainLoop::Handle m_timer = 0;
    // Last, so it goes first: the count ends with the view and with the
    // session it began in.
    platform::CallbackScope m_scope;
};
