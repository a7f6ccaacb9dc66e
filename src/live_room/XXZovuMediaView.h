// The picture of one co-host mic: keeps the newest RGB24 frame in a buffer of
// its own and draws it into a software surface (the phone's GL layer) that
// the kit paints; until the first frame it shows a blurred placeholder made
// from an avatar and, when it is about as wide as the screen, a spinner.
//
// Frames come from any thread (the media engine's): setImageBuffer copies
// and draws on the calling thread, under the surface lock and then the buffer
// lock, never the other way round; every change of a view (the fade, the
// placeholder, the spinner) is posted to the main loop. Everything else is
// main-thread only. It does not scale for the controller: the controller sets
// its frame and calls refreshLoadingFrame.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/Image.h"
#include "platform/ui/ChangeLatch.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIView.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VMMicInfoItem;
class VMUserItem;

class XXZovuMediaView : public ui::UIView {
public:
    static constexpr int64_t kMicTagBase = 12306;
    static constexpr int32_t kInitialWidth = 576;
    static constexpr int32_t kInitialHeight = 1024;
    static constexpr double kFadeSeconds = 0.2;
    static constexpr double kLoadingSide = 35;
    // The spinner shows only on views at least this much as wide as the screen minus 20.
    static constexpr double kNarrowerThanScreen = 20;
    // The placeholder's blur: radius, white tint at 0.2, saturation 1.8.
    static constexpr double kBlurRadius = 10;
    static constexpr double kBlurTintAlpha = 0.2;
    static constexpr double kBlurSaturation = 1.8;
    static constexpr const char* kPlaceholderImage = "maoboli.jpg";
    // The blurred copy of an avatar is stored under the avatar's URL plus this.
    static constexpr const char* kBlurKeySuffix = "#blur";

    // initWithFrame:isMine:
    XXZovuMediaView(ui::Rect frame, bool isMine);
    ~XXZovuMediaView() override;
    std::string className() const override { return "XXZovuMediaView"; }

    void setFrame(ui::Rect frame) override;
    void layoutSubviews() override;
    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, ui::Rect rect) override;
    void describe(std::string& out) const override;

    void setMicInfoItem(std::shared_ptr<VMMicInfoItem> item);
    std::shared_ptr<VMMicInfoItem> micInfoItem() const;
    bool isMine() const { return m_isMine; }
    int32_t type() const { return m_type; }
    void setType(int32_t type) { m_type = type; }

    // One frame, 3 bytes a pixel, bottom row first as GL textures take it;
    // any thread. A null frame or
    // one with a dimension of 0 or less is ignored.
    void setImageBuffer(const uint8_t* data, int32_t height, int32_t width);
    // Draws the kept frame into the surface once, on the calling thread.
    void drawViewWithType();
    void drawViewIsLeft();
    void redrawIsLeft() { drawViewIsLeft(); }
    void reshapeFramebuffer();
    void refreshLoadingFrame();
    static bool canRender();

    void makeMaoWithUser(const std::shared_ptr<VMUserItem>& user);
    void drawMaoWithImage(ui::UIImagePtr image, const std::string& url);
    void removeMao();
    void zovuLiveLoading1();
    void hideLiveLoading1();
    void clearImageBuffer();
    // The kept frame as a picture (nothing without one).
    ui::UIImagePtr createCurrentImage() const;

    // What tests and the benchmark read.
    ui::UIImageView* moView() const { return _moView.get(); }
    ui::UIView* loadingView() const;
    int32_t width() const;
    int32_t height() const;
    bool hasFrame() const;
    int bufferAllocations() const { return m_bufferAllocations.load(); }
    int drawnFrames() const { return m_drawnFrames.load(); }
    // How many placeholders were blurred in this process.
    static int blurCount();
    // The file the blurred copy of an avatar URL is stored in (main thread).
    static std::string blurredPathForUrl(const std::string& url);

private:
    void fadePlaceholderOnMain();
    void showPlaceholderOnMain();
    void postToMain(std::function<void(XXZovuMediaView&)> fn);
    void setPlaceholderImage(ui::UIImagePtr image);

    const bool m_isMine;
    int32_t m_type = 0;
    bool shouldPlay = true;
    std::shared_ptr<ui::UIImageView> _moView;
    std::shared_ptr<VMMicInfoItem> _micInfoItem;

    // The drawing viewport in whole points; main writes, the drawing thread reads.
    std::atomic<int32_t> viewwidth{0};
    std::atomic<int32_t> viewHeight{0};

    // The surface (the GL context and renderbuffer's stand-in), then the buffer.
    mutable std::mutex _myLock;
    ui::UIImagePtr m_surface;
    // The surface drawn: the one kept at the first drawing after the view's
    // last change (the posted redraw marks one), so two drawings between
    // changes agree (main thread).
    ui::ChangeLatch<ui::UIImagePtr> m_drawnSurface;
    mutable std::mutex bufferLock;
    std::vector<uint8_t> imageBuffer;
    bool m_hasBuffer = true;
    bool m_hasFrame = false;
    int32_t m_width = kInitialWidth;
    int32_t m_height = kInitialHeight;
    uint64_t size = 0;

    std::atomic<int> m_bufferAllocations{0};
    std::atomic<int> m_drawnFrames{0};

    // Last: what the main thread started for the view (fades, downloads, blurs) answers only while it lives.
    platform::CallbackScope m_scope;
};
