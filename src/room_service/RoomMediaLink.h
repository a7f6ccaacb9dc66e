// What the room service asks of the media side: the capture kit's push (the
// anchor's broadcast) and the mic media service with its engine (room entry,
// the anchor's media, pull addresses of the mics). The room client calls it
// on the kernel thread and the main thread. The built-in link hands the push
// to the capture singleton; until the mic media service exists it keeps that
// service's flags itself and leaves the engine closed, as this program never
// opens it. Tests install a recording link.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class RoomMediaLink {
public:
    virtual ~RoomMediaLink() = default;

    // The capture kit starts pushing to an rtmp or rtmps address.
    virtual void startLivePush(const std::string& url);

    // The mic media service.
    virtual void setIsEnterRoom(bool entered);
    virtual void openAvsMedia();
    virtual bool isQueryAvsSuc() const;
    virtual void setIsQueryAvsSuc(bool value);
    virtual bool isOpenAvsSuc() const;
    virtual bool isFangjian() const;
    virtual void updateAllVideoMic();
    virtual void updateAllAudioMic();
    // The engine's entry point; 1 when taken.
    virtual int32_t SetAvsRtmpPullUrl(int32_t micIndex, const std::string& url);

    // The link in use; any thread.
    static std::shared_ptr<RoomMediaLink> current();
    static void setCurrent(std::shared_ptr<RoomMediaLink> link);

private:
    std::atomic<bool> m_isEnterRoom{false};
    std::atomic<bool> m_isQueryAvsSuc{false};
};
