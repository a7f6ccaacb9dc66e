/*
 * Keeps the state of one mic: its open flags, times, audio and video settings, and current
 * speaker. Both constructors start from initBase, and the switch methods then change single bits
 * of micState. The speaker pointer is reached through a locked getter and setter, which the
 * class's own methods use as well; the lock covers no other field.
 */
#include "model/VMMicInfoItem.h"

#include "model/TextFormat.h"
#include "model/VMUserItem.h"
#include "platform/Log.h"

VMMicInfoItem::VMMicInfoItem()
{
    initBase();
}

VMMicInfoItem::VMMicInfoItem(int32_t index, bool video, int32_t state, int32_t timeLen, int32_t timeLenM,
    int64_t managerId, int64_t spoken)
{
    // Has to come first, as it would reset the values assigned below.
    initBase();
    micIndex = index;
    supportVideo = video;
    micState = state;
    micTimeLen = timeLen;
    micTimeLenM = timeLenM;
    managerUserID = managerId;
    deltaSpeakTime = spoken;
    auto placeholder = std::make_shared<VMUserItem>();
    placeholder->micIndex = index;
    placeholder->setName("此麦当前无人");
    setSpeakerUserItem(std::move(placeholder));
}

void VMMicInfoItem::initBase()
{
    micIndex = 1;
    supportVideo = false;
    micState = 0;
    micTimeLen = 0;
    managerUserID = 0;
    deltaSpeakTime = 0;
    videoWidth = 176;
    videoHeight = 144;
    videoFormat = 16;
    videoCodecType = 28;
    m_videoSizeType = 2;
    videoBandWidth = 20;
    videoFramePerSecond = 8;
    videoChannelID = 0;
    audioCodecType = 2;
    audioSamplesPerSec = 44100;
    audioBitsPerSec = 20;
    audioChannels = 2;
    audioBitsPerSample = 16;
    audioChannelID = 0;
    setSpeakerUserItem(nullptr);
    localAudioOpenState = true;
    localVideoOpenState = true;
    micTimeLenM = 0;
    screenType = 0;
}

void VMMicInfoItem::switchMicOpenState(bool open)
{
    // Bit 2 marks the mic as open and the other bits are kept: opening turns state 5 into 7.
    micState = open ? (micState | 2) : (micState & ~2);
}

void VMMicInfoItem::switchVideoOpenState(bool open)
{
    // Bit 4 does the same for video: closing turns state 7 into 3.
    micState = open ? (micState | 4) : (micState & ~4);
}

int32_t VMMicInfoItem::getMicCifigWidth() const
{
    // Keep in step with getMicCifigHeight, which switches on the same types: 6 gives 720 x 1280, 7
    // gives 480 x 720, and others, including the initial 2, give 432 x 768.
    switch (m_videoSizeType) {
    case 6:
        return 720;
    case 7:
        return 480;
    default:
        return 432;
    }
}

int32_t VMMicInfoItem::getMicCifigHeight() const
{
    switch (m_videoSizeType) {
    case 6:
        return 1280;
    case 7:
        return 720;
    default:
        return 768;
    }
}

void VMMicInfoItem::setVideoSizeType(uint8_t type)
{
    m_videoSizeType = type;
    VLOG_INFO("mic %d video size type %d", micIndex, int(type));
}

std::shared_ptr<VMUserItem> VMMicInfoItem::speakerUserItem() const
{
    std::lock_guard lock(m_speakerLock);
    // The copy is made under the lock and shares ownership, so the caller's speaker stays alive
    // even if another is set meanwhile.
    return m_speakerUserItem;
}

void VMMicInfoItem::setSpeakerUserItem(std::shared_ptr<VMUserItem> speaker)
{
    // The old speaker is released outside the lock.
    std::lock_guard lock(m_speakerLock);
    // The swap leaves the old speaker in the parameter, which outlives the lock guard. Assigning
    // instead could run its destructor with the lock held.
    m_speakerUserItem.swap(speaker);
}

std::string VMMicInfoItem::description() const
{
    // One copy serves both the null test and the call, so a speaker change in between cannot
    // matter.
    const auto speakerItem = speakerUserItem();
    std::string speaker = speakerItem ? speakerItem->description() : std::string("(null)");
    return model::format("VMMicInfoItem index-%d,supportVideo-%d,micState-%d,micTimeLen-%d,managerUserID-%lld,"
                         "deltaSpeakTime-%lld,speakerUserItem-%@",
        {micIndex, int(supportVideo), micState, micTimeLen, managerUserID, deltaSpeakTime, speaker});
}
