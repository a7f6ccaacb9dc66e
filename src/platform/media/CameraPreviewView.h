// The camera's picture in the view a screen hands the capture as its
// preview: a view filling that host, behind the host's own subviews, that
// draws the newest captured frame (aspect fill) and stays clear until the
// first one, so what lies under the host shows meanwhile. Made and placed on
// the main thread; the capture thread feeds it through its sink, which only
// holds the view weakly, so a screen that goes away takes its preview with it.
#pragma once

#include "platform/media/MediaFrames.h"
#include "platform/media/MediaPlayerView.h"

#include <memory>

namespace platform {

class CameraPreviewView : public MediaPlayerView {
public:
    std::string className() const override { return "CameraPreviewView"; }

    // Main thread: a preview put into host, filling it behind its subviews;
    // the returned sink feeds it (null for a null host).
    static std::shared_ptr<VideoSink> attach(const std::shared_ptr<ui::UIView>& host);
};

} // namespace platform
