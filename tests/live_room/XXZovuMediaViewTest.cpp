/*
 * Feeds video frames and mic items to the view that shows a speaker's picture, and checks what it
 * copies, draws and covers. Frames arrive on a worker thread, are copied into the view's own
 * buffer and are drawn from the main loop, provided the app is active and the isDraw switch is on.
 * Until the first frame a placeholder hides the empty picture, with a spinner on wide views; it
 * carries a blurred avatar made on a background queue. Tests therefore join the worker or wait for
 * the queue first, and drain the main loop afterwards.
 */
#include "PanelFixture.h"

#include "foundation/XXDownLoadManager.h"
#include "live_room/XXZovuMediaView.h"
#include "model/VMMicInfoItem.h"
#include "platform/ImageCache.h"
#include "platform/OperationQueue.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/WebImage.h"

#include <thread>

using live_room_test::PanelTest;

namespace {

// Packed RGB, three bytes a pixel with no padding between rows: 40 x 60 gives 7200 bytes. One flat
// colour makes the centre pixel the same however the view scales or turns the frame.
std::vector<uint8_t> frameOf(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    return rgb;
}

class MicVideoView : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // With this switch off, frames are copied but never drawn, so the tests that count or look
        // at drawn frames depend on it. It lives in a singleton, hence the reset in TearDown.
        VMTempData::instance().isDraw = true;
        panel->fangjian = true;
    }
    void TearDown() override
    {
        VMTempData::instance().isDraw = false;
        // Giving a view its mic item can start avatar work in the background; that work has to end
        // before the base class takes down what it may use.
        platform::OperationQueue::background().waitUntilAllOperationsAreFinished();
        PanelTest::TearDown();
    }
    // A frame handed over on a thread of its own, as the media engine does, then
    // the main loop run until what it posted is done.
    void deliverFromWorker(XXZovuMediaView& view, const std::vector<uint8_t>& rgb, int w, int h)
    {
        // setImageBuffer takes the height before the width, the reverse of this helper. An empty
        // vector is passed as an explicit nullptr, because its data() need not be null.
        std::thread worker([&] { view.setImageBuffer(rgb.empty() ? nullptr : rgb.data(), h, w); });
        worker.join();
        // Drained only after the join, when everything the worker posted is already in the queue.
        loop().drain();
    }
    // Rendering may lay the view out and so draw the kept frame again. Read drawnFrames() after
    // this call when a later count is to be compared with it.
    static platform::Image::Pixel centre(ui::UIView& view)
    {
        const platform::Image shot = ui::renderImage(view);
        return shot.pixel(shot.width() / 2, shot.height() / 2);
    }
    std::shared_ptr<VMMicInfoItem> micWith(int64_t speakerId, int32_t phoneNum = 0)
    {
        auto mic = std::make_shared<VMMicInfoItem>();
        mic->micIndex = 2;
        mic->setSpeakerUserItem(user(speakerId));
        mic->speakerUserItem()->setPhoneNum(phoneNum);
        return mic;
    }
};

TEST_F(MicVideoView, FramesFromAWorkerDrawAndEmptyOnesKeepThePrevious)
{
    auto view = ui::make<XXZovuMediaView>(ui::Rect(0, 0, 100, 150), false);
    EXPECT_FALSE(view->hasFrame());
    // The size before any frame is that of the buffer the view starts with, not of its 100 x 150
    // bounds.
    EXPECT_EQ(view->width(), 576);
    EXPECT_EQ(view->height(), 1024);

    deliverFromWorker(*view, frameOf(40, 60, 230, 40, 20), 40, 60);
    EXPECT_EQ(view->drawnFrames(), 1);
    // (A layout pass draws the kept frame again, so later counts are relative.)
    auto p = centre(*view);
    EXPECT_GT(p.r, 200);
    EXPECT_LT(p.g, 60);

    // A black frame is a picture like any other: its first byte 0 does not make it empty.
    int drawn = view->drawnFrames();
    deliverFromWorker(*view, frameOf(40, 60, 0, 0, 0), 40, 60);
    EXPECT_EQ(view->drawnFrames(), drawn + 1);
    p = centre(*view);
    EXPECT_LT(p.r, 10);
    // Full alpha tells a drawn black frame from a view with nothing drawn, whose centre has alpha
    // 0.
    EXPECT_EQ(p.a, 255);

    // 0 x 0 and no data: nothing copied, nothing drawn; black stays.
    drawn = view->drawnFrames();
    // The two cases fail in different ways: here the pointer is valid and the size is zero, next
    // the size is valid and the pointer null. Neither may replace the 40 x 60 black frame.
    deliverFromWorker(*view, frameOf(1, 1, 255, 255, 255), 0, 0);
    deliverFromWorker(*view, {}, 40, 60);
    EXPECT_EQ(view->drawnFrames(), drawn);
    EXPECT_EQ(view->width(), 40);
    EXPECT_LT(centre(*view).r, 10);
    EXPECT_NE(ui::dumpTree(*view).find("frame=40x60"), std::string::npos);
}

TEST_F(MicVideoView, ANewSizeReallocatesOnceAndTheSameSizeReuses)
{
    auto view = ui::make<XXZovuMediaView>(ui::Rect(0, 0, 100, 150), false);
    EXPECT_EQ(view->bufferAllocations(), 1); // the zeroed 576 x 1024 buffer
    // The allocation counts add up over the rows, so the order matters. The last row needs the
    // same 432 x 768 x 3 = 995328 bytes as the one before and still allocates, which shows that
    // width and height are compared, not the byte count.
    struct Row {
        int w, h, allocations;
        const char* why;
    } rows[] = {
        {576, 1024, 1, "the initial size is reused by its first frame"},
        {432, 768, 2, "a new size"},
        {432, 768, 2, "the same size again"},
        {432, 768, 2, "and again"},
        {768, 432, 3, "the same bytes turned round are another size"},
    };
    for (const Row& row : rows) {
        deliverFromWorker(*view, frameOf(row.w, row.h, 10, 200, 10), row.w, row.h);
        EXPECT_EQ(view->bufferAllocations(), row.allocations) << row.why;
    }
}

TEST_F(MicVideoView, InTheBackgroundFramesAreCopiedAndDrawnOnceActive)
{
    auto view = ui::make<XXZovuMediaView>(ui::Rect(0, 0, 100, 150), false);
    ui::UIApplication::sharedApplication().enterBackground();
    deliverFromWorker(*view, frameOf(20, 30, 20, 40, 240), 20, 30);
    // The worker's vector is gone by now, so the blue drawn later can only come from the view's
    // own copy.
    EXPECT_TRUE(view->hasFrame());
    EXPECT_EQ(view->drawnFrames(), 0);
    EXPECT_EQ(centre(*view).a, 0) << "nothing drawn yet";

    ui::UIApplication::sharedApplication().enterForeground();
    ui::UIApplication::sharedApplication().becomeActive();
    // Becoming active is followed by this call, which draws the frame kept from the background
    // without a new one arriving.
    view->redrawIsLeft();
    loop().drain();
    EXPECT_EQ(view->drawnFrames(), 1);
    EXPECT_GT(centre(*view).b, 200);

    // The room's draw switch off: copied, not drawn.
    VMTempData::instance().isDraw = false;
    deliverFromWorker(*view, frameOf(20, 30, 240, 240, 240), 20, 30);
    EXPECT_EQ(view->drawnFrames(), 1);
}

TEST_F(MicVideoView, ThePlaceholderFadesInTwoTenthsAtTheFirstFrame)
{
    // Full screen width, because a narrower view would have no spinner to watch.
    auto view = ui::make<XXZovuMediaView>(ui::mainScreenBounds(), false);
    view->setMicInfoItem(micWith(8123));
    ASSERT_NE(view->moView(), nullptr);
    EXPECT_EQ(view->moView()->alpha(), 1.0);
    ASSERT_NE(view->loadingView(), nullptr) << "a full-width view of a real speaker spins";

    deliverFromWorker(*view, frameOf(36, 64, 90, 90, 90), 36, 64);
    // The fade is sampled at 100, 190 and 210 ms, on both sides of its 200 ms end.
    // presentationAlpha() gives the value on screen during the animation.
    advance(100);
    EXPECT_GT(view->moView()->presentationAlpha(), 0.2) << "half way through the fade";
    EXPECT_LT(view->moView()->presentationAlpha(), 0.8) << "half way through the fade";
    advance(90);
    EXPECT_NE(view->loadingView(), nullptr) << "the spinner goes when the fade ends";
    advance(20);
    EXPECT_EQ(view->moView()->alpha(), 0.0);
    EXPECT_EQ(view->loadingView(), nullptr);

    // A later mic item of a viewer shows it again.
    view->setMicInfoItem(micWith(8124));
    EXPECT_EQ(view->moView()->alpha(), 1.0);
}

// The limit is inclusive: a view exactly 20 points narrower than the screen spins, one 21 points
// narrower does not. The user's own view has no spinner even at full width.
TEST_F(MicVideoView, TheSpinnerShowsOnlyFromScreenWidthLessTwentyAndNeverOnTheUsersOwn)
{
    const double W = ui::mainScreenBounds().width();
    struct Row {
        double width;
        bool isMine;
        bool spins;
        const char* why;
    } rows[] = {
        {W, false, true, "full width"},
        {W - 20, false, true, "exactly the limit"},
        {W - 21, false, false, "one point narrower"},
        {100, false, false, "the small circle's view"},
        {W, true, false, "the user's own mic"},
    };
    for (const Row& row : rows) {
        auto view = ui::make<XXZovuMediaView>(ui::Rect(0, 0, row.width, 300), row.isMine);
        view->setMicInfoItem(micWith(8123));
        EXPECT_EQ(view->loadingView() != nullptr, row.spins) << row.why;
    }
    // Nobody on the mic (id 0): no spinner.
    auto empty = ui::make<XXZovuMediaView>(ui::mainScreenBounds(), false);
    // The mic still has a speaker item here; it is the id 0 that marks it as empty, not a null
    // pointer.
    empty->setMicInfoItem(micWith(0));
    EXPECT_EQ(empty->loadingView(), nullptr);
}

TEST_F(MicVideoView, TheBlurredAvatarIsStoredUnderItsOwnKeyAndReadBack)
{
    // A speaker of this run's own id, so no stored file of another run is found.
    const auto mic = micWith(800000 + ::getpid() % 100000, 3);
    // This URL keys both the cached avatar and the blurred file, so it is read once from the
    // speaker and used throughout.
    const std::string url = mic->speakerUserItem()->bigHeadUrl();
    // The avatar in the web-image disk cache, as a download would leave it.
    platform::Image avatar(48, 48);
    avatar.fill({0.9, 0.2, 0.3, 1});
    const auto avatarBytes = avatar.encodePng();
    ASSERT_TRUE(platform::ImageCache::shared().storeImage(url, avatarBytes));
    // The counter is shared by all views in the process, so only its growth is checked.
    const int blurs = XXZovuMediaView::blurCount();

    auto first = ui::make<XXZovuMediaView>(ui::Rect(0, 0, 100, 150), false);
    first->setMicInfoItem(mic);
    // The order matters: the queue must finish the blur before the loop is drained, or the
    // finished picture would not have reached the placeholder yet.
    platform::OperationQueue::background().waitUntilAllOperationsAreFinished();
    loop().drain();
    EXPECT_EQ(XXZovuMediaView::blurCount(), blurs + 1);
    // The path is derived from the URL alone, which lets a second view find the file without
    // knowing the first.
    const std::string stored = XXZovuMediaView::blurredPathForUrl(url);
    EXPECT_TRUE(std::filesystem::exists(stored));
    EXPECT_TRUE(stored.ends_with(".jpg")) << "the URL's extension";
    EXPECT_EQ(stored.find("avatar"), std::string::npos) << "no URL path text in the file name";
    ASSERT_NE(first->moView()->image(), nullptr);
    EXPECT_NE(first->moView()->image()->name(), "maoboli.jpg");
    // The blurred picture is pale: the white tint over a red avatar.
    const auto shown = first->moView()->image()->bitmap().pixel(24, 24);
    EXPECT_GT(shown.g, 40);

    // A new view holds no picture of its own, so an unchanged blur count means that it used the
    // stored file.
    auto second = ui::make<XXZovuMediaView>(ui::Rect(0, 0, 100, 150), false);
    second->setMicInfoItem(mic);
    platform::OperationQueue::background().waitUntilAllOperationsAreFinished();
    loop().drain();
    EXPECT_EQ(XXZovuMediaView::blurCount(), blurs + 1) << "read from the stored file, not blurred again";
    ASSERT_NE(second->moView()->image(), nullptr);
    // The stored picture keeps the avatar's width of 48 and does not take the view's 100.
    EXPECT_EQ(second->moView()->image()->size().width, 48);

    // The avatar's own entries are untouched.
    const auto cached = platform::ImageCache::shared().imageForKey(url);
    // The blurred picture must not overwrite the original under the same URL: the cached bytes
    // stay identical, and the download manager's path for that URL stays free.
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, avatarBytes);
    EXPECT_FALSE(std::filesystem::exists(XXDownLoadManager::instance().localPathWithNetUrl(url)));

    // Both files would outlive the process, and a later run that gets the same id would find the
    // blurred one and skip the blur this test counts.
    std::filesystem::remove(stored);
    platform::ImageCache::shared().removeImageForKey(url);
}

} // namespace
