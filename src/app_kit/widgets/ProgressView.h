// A horizontal bar drawn from two pictures: the track stretched over the
// whole bar and the progress picture over its left part (progress 0 to 1).
// Both pictures are empty until the owner sets them. Main thread only.
#pragma once

#include "platform/ui/UIImage.h"
#include "platform/ui/UIView.h"

class ProgressView : public ui::UIView {
public:
    ProgressView() : ProgressView(ui::Rect()) {}
    explicit ProgressView(ui::Rect frame) : UIView(frame) { ProgressView::awakeFromNib(); }
    std::string className() const override { return "ProgressView"; }
    void awakeFromNib() override;

    double progress() const { return m_progress; }
    void setProgress(double progress);
    const ui::UIImagePtr& trackImage() const { return m_trackImage; }
    void setTrackImage(ui::UIImagePtr i) { m_trackImage = std::move(i); setNeedsDisplay(); }
    const ui::UIImagePtr& progressImage() const { return m_progressImage; }
    void setProgressImage(ui::UIImagePtr i) { m_progressImage = std::move(i); setNeedsDisplay(); }

    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, ui::Rect rect) override;

private:
    double m_progress = 0;
    ui::UIImagePtr m_trackImage;
    ui::UIImagePtr m_progressImage;
};
