// A loopback image host whose pictures under a path all fail with a status,
// set as the model's image host for its life; the picture loader starts
// afresh (no address remembered as failed, an empty memory cache). Tests
// count what the screens asked of it.
#pragma once

#include "model/ModelContext.h"
#include "peers/HttpPeer.h"
#include "platform/ImageCache.h"
#include "platform/ui/WebImage.h"

#include <string>

namespace live_room_test {

struct FailingImageHost {
    FailingImageHost(const std::string& paths, int status)
    {
        peer.route("GET", paths, peers::HttpPeerReply::text("gone", "text/plain", status));
        model::setImageHost(peer.url(""));
        WebImage::resetFailedURLs();
        platform::ImageCache::shared().clearMemory();
    }
    ~FailingImageHost() { model::setImageHost(""); }
    FailingImageHost(const FailingImageHost&) = delete;
    FailingImageHost& operator=(const FailingImageHost&) = delete;

    size_t asked(const std::string& path) const { return peer.count(path); }

    peers::HttpPeer peer;
};

} // namespace live_room_test
