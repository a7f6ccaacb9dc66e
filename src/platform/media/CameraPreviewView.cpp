#include "platform/media/CameraPreviewView.h"

#include "platform/Image.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIKitBase.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace platform {

namespace {

// Turns each captured I420 frame into a picture for the view; the capture
// thread is its only caller.
class PreviewSink final : public VideoSink {
public:
    explicit PreviewSink(const std::shared_ptr<CameraPreviewView>& view) : m_view(view), m_slot(view->slot()) {}
    ~PreviewSink() override { sws_freeContext(m_scaler); }

    void onVideoFrame(const VideoFrame& frame) override
    {
        if (m_view.expired() || frame.width <= 0 || frame.height <= 0
            || frame.i420.size() < size_t(frame.width) * frame.height * 3 / 2)
            return;
        m_scaler = sws_getCachedContext(m_scaler, frame.width, frame.height, AV_PIX_FMT_YUV420P, frame.width,
                                        frame.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_scaler)
            return;
        Image picture(frame.width, frame.height);
        const uint8_t* source[3] = {frame.y(), frame.u(), frame.v()};
        const int sourceStride[3] = {frame.width, frame.width / 2, frame.width / 2};
        uint8_t* target[1] = {picture.mutableBytes()};
        const int targetStride[1] = {frame.width * 4};
        sws_scale(m_scaler, source, sourceStride, 0, frame.height, target, targetStride);
        MediaPlayerView::deliver(m_view, m_slot, ui::UIImage::withBitmap(std::move(picture)));
    }

private:
    std::weak_ptr<MediaPlayerView> m_view;
    std::shared_ptr<PlayerPictureSlot> m_slot;
    SwsContext* m_scaler = nullptr;
};

} // namespace

std::shared_ptr<VideoSink> CameraPreviewView::attach(const std::shared_ptr<ui::UIView>& host)
{
    if (!host)
        return nullptr;
    auto view = ui::make<CameraPreviewView>();
    view->setFrame(host->bounds());
    view->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    host->insertSubview(view, 0);
    return std::make_shared<PreviewSink>(view);
}

} // namespace platform
