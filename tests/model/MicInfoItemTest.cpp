// The mic slot: defaults, the open bits and the capture sizes.
#include "model/VMMicInfoItem.h"
#include "model/VMUserItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(MicInfo, NewMicDefaults)
{
    VMMicInfoItem mic;
    EXPECT_EQ(mic.micIndex, 1);
    EXPECT_FALSE(mic.supportVideo);
    EXPECT_EQ(mic.videoWidth, 176);
    EXPECT_EQ(mic.videoHeight, 144);
    EXPECT_EQ(mic.videoFormat, 16);
    EXPECT_EQ(mic.videoCodecType, 28);
    EXPECT_EQ(mic.videoSizeType(), 2);
    EXPECT_EQ(mic.videoBandWidth, 20u);
    EXPECT_EQ(mic.videoFramePerSecond, 8);
    EXPECT_EQ(mic.audioCodecType, 2);
    EXPECT_EQ(mic.audioSamplesPerSec, 44100);
    EXPECT_EQ(mic.audioBitsPerSec, 20);
    EXPECT_EQ(mic.audioChannels, 2);
    EXPECT_EQ(mic.audioBitsPerSample, 16);
    EXPECT_TRUE(mic.localAudioOpenState);
    EXPECT_TRUE(mic.localVideoOpenState);
    // A mic built without arguments has no speaker object at all, whereas one built from announced
    // values starts with a placeholder, so code that reads the speaker has to allow for null.
    EXPECT_EQ(mic.speakerUserItem(), nullptr);
    // The default size code captures at 432 x 768.
    EXPECT_EQ(mic.getMicCifigWidth(), 432);
    EXPECT_EQ(mic.getMicCifigHeight(), 768);
}

TEST(MicInfo, AnnouncedMicHasAPlaceholderSpeaker)
{
    // The manager id is 2^32 + 5; stored in 32 bits it would come back as 5, so this value proves
    // that the full width is kept.
    VMMicInfoItem mic(3, true, 6, 10, 20, 4294967301, 42);
    EXPECT_EQ(mic.micIndex, 3);
    EXPECT_TRUE(mic.supportVideo);
    EXPECT_EQ(mic.micState, 6);
    EXPECT_EQ(mic.micTimeLen, 10);
    EXPECT_EQ(mic.micTimeLenM, 20);
    EXPECT_EQ(mic.managerUserID, 4294967301);
    EXPECT_EQ(mic.deltaSpeakTime, 42);
    EXPECT_EQ(mic.videoWidth, 176); // the other fields keep their defaults
    // An assertion and not an expectation, because the lines below dereference the speaker.
    ASSERT_NE(mic.speakerUserItem(), nullptr);
    EXPECT_EQ(mic.speakerUserItem()->ID, 0);
    EXPECT_EQ(mic.speakerUserItem()->micIndex, 3);
    EXPECT_EQ(mic.speakerUserItem()->name(), "此麦当前无人");
    EXPECT_NE(mic.description().find("VMMicInfoItem index-3,supportVideo-1,micState-6,micTimeLen-10,"
                                     "managerUserID-4294967301,deltaSpeakTime-42,speakerUserItem-userId-0"),
        std::string::npos);
}

TEST(MicInfo, SwitchesTouchOnlyTheirBit)
{
    struct Case {
        int32_t state;
        bool audio;
        bool open;
        int32_t expected;
    };
    // Bit 2 is the microphone and bit 4 the video. Opening audio on 4 gives 4 | 2 = 6, and closing
    // it on 0xFF clears just that bit and gives 0xFD. Opening what is open, or closing what is
    // closed, changes nothing, and 0x10 shows that unrelated bits survive.
    const Case cases[] = {
        {4, true, true, 6},
        {6, true, false, 4},
        {6, true, true, 6},
        {0, true, false, 0},
        {2, false, true, 6},
        {6, false, false, 2},
        {0x10, false, true, 0x14},
        {0xFF, true, false, 0xFD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        VMMicInfoItem mic;
        mic.micState = c.state;
        if (c.audio)
            mic.switchMicOpenState(c.open);
        else
            mic.switchVideoOpenState(c.open);
        EXPECT_EQ(mic.micState, c.expected);
        EXPECT_EQ(mic.getMicStateOpenState(), (c.expected & 2) != 0);
        EXPECT_EQ(mic.getVideoStateOpenState(), (c.expected & 4) != 0);
    }
}

TEST(MicInfo, CaptureSizeOfTheVideoSizeType)
{
    struct Case {
        uint8_t type;
        int32_t width, height;
    };
    // Codes 6 and 7 have sizes of their own; the others tried here, from 0 to the largest uint8_t
    // value, come out as 432 x 768.
    const Case cases[] = {{6, 720, 1280}, {7, 480, 720}, {8, 432, 768}, {2, 432, 768}, {0, 432, 768}, {255, 432, 768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        VMMicInfoItem mic;
        mic.setVideoSizeType(c.type);
        EXPECT_EQ(mic.videoSizeType(), c.type);
        EXPECT_EQ(mic.getMicCifigWidth(), c.width);
        EXPECT_EQ(mic.getMicCifigHeight(), c.height);
    }
}

// The room service replaces a mic's speaker on the kernel's thread while the
// screens read it on the main thread: every reader gets a whole speaker, the
// old or the new one (the thread sanitizer watches this case).
TEST(MicInfo, TheSpeakerIsReplacedOnOneThreadWhileAnotherReadsIt)
{
    // Built with announced values so that a placeholder speaker with ID 0 is there from the start;
    // the reader below may then insist on a non-null speaker even before the first replacement.
    VMMicInfoItem mic(2, true, 6, 10, 20, 0, 0);
    std::atomic<bool> done{false};
    std::thread roomService([&] {
        for (int64_t id = 1; id <= 2000; ++id) {
            auto user = std::make_shared<VMUserItem>();
            user->ID = id;
            mic.setSpeakerUserItem(std::move(user));
        }
        // Set after the last replacement, so the reading loop overlaps the writes and ends by
        // itself.
        done = true;
    });
    int64_t last = 0;
    bool ordered = true;
    while (!done.load()) {
        // One local pointer serves the whole round. Asking the mic again for each check could
        // return a different speaker in between, and the pointer also keeps this one alive after
        // it has been replaced.
        const auto speaker = mic.speakerUserItem();
        ASSERT_TRUE(speaker);
        // Ids are written in rising order, so a smaller one would mean an older speaker came back.
        // Equal ids are fine, since the reader may see one speaker several times.
        ordered = ordered && speaker->ID >= last;
        last = speaker->ID;
        EXPECT_NE(mic.description().find("speakerUserItem-userId-"), std::string::npos);
    }
    // Joined before the final check, so that speaker 2000 is certain to be in place.
    roomService.join();
    EXPECT_TRUE(ordered) << "a reader went back to an older speaker";
    EXPECT_EQ(mic.speakerUserItem()->ID, 2000);
}
