// A view that shows a picture placed by its content mode (and a second one
// while highlighted). It also plays frames on the main loop's clock: the
// animation images it is given (each an equal share of the animation
// duration, repeated a number of times or endlessly), or the frames of an
// animated image set as its image, each for its own time. Main thread only.
#pragma once

#include "platform/ui/UIImage.h"
#include "platform/ui/UIView.h"

#include <vector>

namespace ui {

class UIImageView : public UIView {
public:
    UIImageView() { setUserInteractionEnabled(false); }
    explicit UIImageView(Rect frame) : UIView(frame) { setUserInteractionEnabled(false); }
    explicit UIImageView(UIImagePtr image);
    ~UIImageView() override;
    std::string className() const override { return "UIImageView"; }

    const UIImagePtr& image() const { return m_image; }
    // An animated image starts playing its frames at once, endlessly.
    void setImage(UIImagePtr image);
    const UIImagePtr& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(UIImagePtr image) { setDrawn(m_highlightedImage, std::move(image)); }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h) { setDrawn(m_highlighted, h); }

    // Frame animation. A duration of 0 shows each frame for 1/30 s; a repeat
    // count of 0 repeats endlessly. When it ends or stops, the image shows
    // again.
    const std::vector<UIImagePtr>& animationImages() const { return m_animationImages; }
    void setAnimationImages(std::vector<UIImagePtr> images);
    double animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(double seconds) { m_animationDuration = seconds; }
    int animationRepeatCount() const { return m_animationRepeatCount; }
    void setAnimationRepeatCount(int count) { m_animationRepeatCount = count; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return !m_playing.empty(); }
    // What the view draws now: the current frame while animating.
    UIImagePtr displayedImage() const;

    Size sizeThatFits(Size) const override { return m_image ? m_image->size() : Size{}; }
    void drawRect(cairo_t* cr, Rect rect) override;
    ContentLayer contentLayer() const override { return ContentLayer::Picture; }
    // The picture shown, faded by alpha: the renderer paints a lone image
    // view's alpha this way rather than through a group.
    void drawFaded(cairo_t* cr, double alpha) const override;
    void describe(std::string& out) const override;

private:
    struct PlayedFrame {
        UIImagePtr image;
        double seconds;
    };
    void play(std::vector<PlayedFrame> frames, int repeatCount);
    void scheduleNextFrame();
    void showNextFrame();

    UIImagePtr m_image;
    UIImagePtr m_highlightedImage;
    bool m_highlighted = false;
    std::vector<UIImagePtr> m_animationImages;
    double m_animationDuration = 0;
    int m_animationRepeatCount = 0;
    std::vector<PlayedFrame> m_playing;
    size_t m_frameIndex = 0;
    int m_cyclesLeft = 0; // 0: endless
    bool m_playsImage = false; // the frames are the image's own, not the animation images
};

} // namespace ui
