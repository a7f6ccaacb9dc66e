#include "platform/media/CameraPreviewView.h"

#include "platform/media/I420Picture.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIKitBase.h"

namespace platform {

namespace {

// Turns each captured I420 frame into a picture for the view; the capture
// thread is its only caller.
class PreviewSink final : public VideoSink {
public:
    explicit PreviewSink(const std::shared_ptr<CameraPreviewView>& view)
        : m_view(view), m_redraw(view->redraw()), m_slot(view->slot())
    {
    }

    void onVideoFrame(const VideoFrame& frame) override
    {
        if (m_view.expired())
            return;
        if (auto picture = m_picture.convert(frame))
            MediaPlayerView::deliver(m_redraw, m_slot, ui::UIImage::withBitmap(std::move(*picture)));
    }

private:
    std::weak_ptr<MediaPlayerView> m_view; // no frame is converted for a view that has gone
    BoundCall<void()> m_redraw;
    std::shared_ptr<PlayerPictureSlot> m_slot;
    I420Picture m_picture;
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
