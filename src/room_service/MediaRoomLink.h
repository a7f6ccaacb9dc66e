// The room service's link with the media side, both ways. Towards the media
// side it is what the room client asks of it: the capture kit's push (the
// anchor's broadcast), the mic media service's flags and mics, and the
// engine's push and pull addresses, all handed to the real singletons.
// Towards the room service it is the VMMediaRoomLink the mic media service
// declares (sending the speaker's formats, a media server's round-trip time,
// the media server's refusal), handed
// to that service whenever a link becomes current.
//
// Called on the kernel thread and the main thread. Tests install a link that
// records what passes (and still forwards, or not, as they choose).
#pragma once

#include "media_service/VMMediaRoomLink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VMMicInfoItem;

class MediaRoomLink : public VMMediaRoomLink {
public:
    // The capture kit starts pushing to an rtmp or rtmps address.
    virtual void startLivePush(const std::string& url);

    // The mic media service.
    virtual void setIsEnterRoom(bool entered);
    virtual void openAvsMedia();
    virtual bool isQueryAvsSuc() const;
    virtual void setIsQueryAvsSuc(bool value);
    virtual bool isOpenAvsSuc() const;
    virtual bool isFangjian() const;
    virtual bool isMine() const;
    virtual std::shared_ptr<VMMicInfoItem> speakerMicInfoItem() const;
    virtual void addAvsInfoItem(const std::shared_ptr<VMAVSInfoItem>& item);
    virtual void createAvsMeaia();
    virtual void createAvsMicWithNumber(int32_t micIndex);
    virtual void closeAvsMicWithIndex(int32_t micIndex);
    virtual void closeAvsMicWithIndexNum(int32_t micIndex);
    // Main thread.
    virtual void openAvsMicWithIndexNum(int32_t micIndex);
    virtual void startSpeaker(const std::shared_ptr<VMMicInfoItem>& mic);
    virtual void stopSpeaker();
    virtual void updateAllVideoMic();
    virtual void updateAllAudioMic();
    // The engine's entry points; 1 when taken.
    virtual int32_t SetAvsRtmpPullUrl(int32_t micIndex, const std::string& url);
    virtual int32_t SetAvsRtmpPushUrl(const std::string& url);

    // VMMediaRoomLink: what the mic media service asks of the room client.
    int32_t sendSpeakerInfoWithIndex(int32_t micIndex) override;
    void OnCalcTRR(const std::shared_ptr<VMAVSInfoItem>& avsInfoItem) override;
    void avsAuthFailed() override;

    // The link in use; any thread. Setting one (null: the built-in link) also
    // makes it the mic media service's room link.
    static std::shared_ptr<MediaRoomLink> current();
    static void setCurrent(std::shared_ptr<MediaRoomLink> link);
};
