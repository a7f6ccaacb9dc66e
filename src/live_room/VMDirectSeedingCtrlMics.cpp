// The room screen's mic side: the speaker, mic and queue events, mic 2's
// small circle, the viewer's camera while he is on a mic, speaking times,
// the swap of the two pictures and the frames of mic video.
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/LoggedInUserAndRoom.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/XXDownLoadManager.h"
#include "live_room/LiveRoomPanelServices.h"
#include "live_room/LiveRoomServices.h"
#include "live_room/LiveRoomTags.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/XXBiliVideoView.h"
#include "live_room/XXZovuMediaView.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "platform/Log.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImageView.h"

#include <cmath>

namespace {

// Keeps the mic pictures, the header and the speaking times in step with the room's mic list. A
// speaker event runs updateVideoStates, which walks a copy of the list, builds or removes mic 2's
// circle, starts or stops the viewer's camera and sets countdowns. Frames enter through
// playMicVideo, which stores the last one per mic index and draws it on the view registered for
// that index. The view list and stored frames are shared with the main thread's work, so _viewLock
// guards both. doChangeMainMic swaps the indexes of the two views, and m_currentIndex tells which
// mic the main picture shows.
constexpr const char* kApplyFailedText = "上麦失败";
constexpr const char* kQueuedText = "排麦成功";
constexpr const char* kOnMicText = "上麦成功";
constexpr const char* kBusyText = "服务器繁忙,请重试";

// Tags by which the ring and the swap's photo are found again in _bgView, so no member has to hold
// them.
const int64_t kRingTag = stringTag("bgImage");
const int64_t kChangeViewTag = stringTag("changeView");

using logged_in_user_and_room::loggedInUser;

// Null when nobody is logged in or the user has no current room, so callers test the result before
// use.
std::shared_ptr<VMCurrentRoomItem> room()
{
    const auto user = loggedInUser();
    return user ? user->currentRoomItem() : nullptr;
}

// Replaces the anchor under userListLock, the same lock the room switch holds while it reads or
// fills the anchor. Without a room nothing happens.
void setAnchor(std::shared_ptr<VMUserItem> anchor)
{
    if (const auto r = room()) {
        std::scoped_lock hold(r->userListLock);
        r->anchorUserItem = std::move(anchor);
    }
}

// Gives 0 for a missing mic as well as for a mic without a speaker, so 0 has to be read as nobody
// and never matched against a user.
int64_t speakerId(const std::shared_ptr<VMMicInfoItem>& mic)
{
    const auto speaker = mic ? mic->speakerUserItem() : nullptr;
    return speaker ? speaker->ID : 0;
}

// The result carries an ID and nothing else; name and photo are not filled in here.
std::shared_ptr<VMUserItem> userWithId(int64_t id)
{
    auto user = std::make_shared<VMUserItem>();
    user->ID = id;
    return user;
}

std::string micListText(const std::vector<std::shared_ptr<VMMicInfoItem>>& mics)
{
    std::string text;
    for (const auto& mic : mics)
        text += (text.empty() ? "" : ", ") + (mic ? mic->description() : std::string("(null)"));
    return "(" + text + ")";
}

} // namespace

// --- Events -------------------------------------------------------------------------------------

void VMDirectSeedingCtrl::OnSpeakerList()
{
    // The speaker list shows that the login got through, so the pending failure tip is cancelled
    // before anything else.
    cancelLoginTip();
    const auto r = room();
    VLOG_INFO("发言人列表 %s", r ? micListText(r->micListCopy()).c_str() : "()");
    updateVideoStates();
    if (VMTempData::instance().iRoomType)
        return;
    // A viewer on a mic cannot swipe away from it.
    const auto user = loggedInUser();
    // Both sides of the match must be a real ID: an empty mic gives 0, and a user whose ID is
    // still 0 would otherwise count as its speaker.
    bool onMic = false;
    if (r && user)
        for (const auto& mic : r->micListCopy())
            onMic = onMic || (speakerId(mic) == user->ID && user->ID != 0);
    const auto& recognizers = view().gestureRecognizers();
    // The recognizer's presence on the view is looked up each time, so repeated speaker lists
    // neither add it twice nor remove it when it is already off.
    const bool attached = _panGesture
        && std::find(recognizers.begin(), recognizers.end(), _panGesture) != recognizers.end();
    if (onMic && attached)
        view().removeGestureRecognizer(_panGesture.get());
    else if (!onMic && !attached && !VMTempData::instance().isMine) {
        // The recognizer is made once and kept while detached, so leaving the mic puts the same
        // one back. On the anchor's own screen it is not added here.
        if (!_panGesture)
            _panGesture = makePanGesture();
        view().addGestureRecognizer(_panGesture);
    }
    // A drag moves _bgView through placeChangeViews. If the recognizer goes away in the middle of
    // one, no end of the drag would bring the picture back, so y returns to 0 here.
    if (_bgView) {
        const ui::Rect f = _bgView->frame();
        _bgView->setFrame(ui::Rect(f.x(), 0, f.width(), f.height()));
    }
    if (m_coverView)
        m_coverView->refreshApplyMicListView(1);
}

void VMDirectSeedingCtrl::OnMicList(const nlohmann::json&)
{
    // The event's own data is ignored; the room's list is what counts. In a room of type 1 the
    // anchor is settled on mic 1 first, because the calls below hand the mic items to the views.
    const auto r = room();
    VLOG_INFO("麦列表 %s", r ? micListText(r->micListCopy()).c_str() : "()");
    if (m_type == 1 && r)
        r->settleMicSpeaker(1, std::optional<std::shared_ptr<VMUserItem>>(XXBiliVideoView::roomAnchor()));
    changeMediaViewFrameWithIndex(1);
    changeMediaViewFrameWithIndex(2);
}

void VMDirectSeedingCtrl::OnMicOrderList()
{
    if (m_coverView)
        m_coverView->refreshApplyMicListView(0);
    const auto r = room();
    std::string ids;
    if (r)
        for (const auto& user : r->micOrderListCopy())
            ids += (ids.empty() ? "" : ", ") + std::to_string(user ? user->ID : 0);
    VLOG_INFO("麦序列表 (%s)", ids.c_str());
}

void VMDirectSeedingCtrl::OnApplyMicRs(uint8_t result)
{
    if (result == 0) {
        zovuToast(kApplyFailedText);
        return;
    }
    // Result 1 means on the mic only while the mics are not full; with full mics, or with any
    // other non-zero result, the viewer is told he is queued. Without a room, 1 still reads as on
    // the mic.
    const auto r = room();
    if (result == 1 && !(r && r->isMicFull()))
        zovuToast(kOnMicText);
    else
        zovuToast(kQueuedText);
}

void VMDirectSeedingCtrl::avsAndMicReady()
{
    // The room kernel's thread: only the room's mic item and the media service.
    if (const auto r = room())
        r->settleMicSpeaker(1, std::optional<std::shared_ptr<VMUserItem>>(loggedInUser()));
    LiveRoomServices::shared().startLiveZovuSpeaker();
}

void VMDirectSeedingCtrl::avsAuthFailed()
{
    // The tip is cancelled first so that the login timeout cannot add its own message after this
    // one has closed the screen.
    cancelLoginTip();
    zovuToast(kBusyText);
    dismiss();
}

// --- The views of the mics --------------------------------------------------------------------------

std::shared_ptr<XXZovuMediaView> VMDirectSeedingCtrl::mediaViewWithIndex(int32_t index)
{
    std::scoped_lock hold(_viewLock);
    for (const auto& entry : _viewArray)
        if (entry.index == index)
            return entry.view;
    return nullptr;
}

// The index is worked out from the tag, so the tag must be set before the call: kMicTagBase + 2
// registers mic 2. A view already listed is not added again, and a null one is ignored.
void VMDirectSeedingCtrl::addMediaView(const std::shared_ptr<XXZovuMediaView>& view)
{
    if (!view)
        return;
    const auto index = int32_t(view->tag() - XXZovuMediaView::kMicTagBase);
    std::scoped_lock hold(_viewLock);
    if (std::none_of(_viewArray.begin(), _viewArray.end(), [&](const MicView& entry) { return entry.view == view; }))
        _viewArray.push_back(MicView{index, view});
}

void VMDirectSeedingCtrl::removeMediaViewWithIndex(int32_t index)
{
    // Holds the view past the erase, so the lock can be released before the view tree is changed.
    // What leaves the screen is the view's container, and the view goes with it.
    std::shared_ptr<XXZovuMediaView> gone;
    {
        std::scoped_lock hold(_viewLock);
        const auto found = std::find_if(_viewArray.begin(), _viewArray.end(),
                                        [index](const MicView& entry) { return entry.index == index; });
        if (found == _viewArray.end())
            return;
        gone = found->view;
        _viewArray.erase(found);
    }
    if (ui::UIView* container = gone->superview())
        container->removeFromSuperview();
    // The ring lies in _bgView beside the circle, not inside it, so it needs its own removal.
    // viewWithTag may also answer with the view it is called on, hence the check against _bgView.
    if (index == 2 && _bgView)
        if (ui::UIView* ring = _bgView->viewWithTag(kRingTag); ring && ring != _bgView.get())
            ring->removeFromSuperview();
}

size_t VMDirectSeedingCtrl::mediaViewCount()
{
    std::scoped_lock hold(_viewLock);
    return _viewArray.size();
}

bool VMDirectSeedingCtrl::panAttached() const
{
    const auto& recognizers = const_cast<VMDirectSeedingCtrl*>(this)->view().gestureRecognizers();
    return _panGesture && std::find(recognizers.begin(), recognizers.end(), _panGesture) != recognizers.end();
}

bool VMDirectSeedingCtrl::hasStoredFrame(int32_t index)
{
    std::scoped_lock hold(_viewLock);
    return _dataBufferDictionary.count(index) != 0;
}

// Without this, a later swap would draw the last picture of a speaker who has already left the
// mic.
void VMDirectSeedingCtrl::forgetFrame(int32_t index)
{
    std::scoped_lock hold(_viewLock);
    _dataBufferDictionary.erase(index);
}

void VMDirectSeedingCtrl::fitMediaView(XXZovuMediaView& view, int32_t videoWidth, int32_t videoHeight, bool centre)
{
    ui::UIView* container = view.superview();
    if (!container || videoWidth <= 0 || videoHeight <= 0)
        return;
    const ui::Rect box = container->bounds();
    // Fills the container and keeps the video's proportions, letting the excess run over the
    // edges. In a 360 x 640 box, a 640 x 480 video gets height 640 and width 853, centred at x =
    // -247. A 240 x 640 video would be only 240 wide, so it becomes 360 x 960 at y = -160.
    double h = box.height();
    double w = h / videoHeight * videoWidth;
    if (w < box.width()) {
        w = box.width();
        h = w / videoWidth * videoHeight;
    }
    const ui::Rect old = view.frame();
    view.setFrame(ui::Rect(centre ? (box.width() - w) / 2 : old.x(), centre ? (box.height() - h) / 2 : old.y(), w, h));
}

void VMDirectSeedingCtrl::changeMediaViewFrameWithIndex(int32_t index)
{
    const auto view = mediaViewWithIndex(index);
    const auto r = room();
    const auto mic = r ? r->micInfoItemWithMicIndex(index) : nullptr;
    if (!view || !mic)
        return;
    // Uses the size the mic item declares; playMicVideo corrects the fit later if the frames turn
    // out to have other proportions.
    fitMediaView(*view, mic->getMicCifigWidth(), mic->getMicCifigHeight(), true);
    view->setMicInfoItem(mic);
}

void VMDirectSeedingCtrl::updateVideoStates()
{
    const auto r = room();
    const auto user = loggedInUser();
    const bool anchorsScreen = VMTempData::instance().isMine;
    const bool liveZovu = VMTempData::instance().iRoomType;
    auto& util = VMUitily::defaultUitily();
    bool viewerOnMic = false;
    const auto mics = r ? r->micListCopy() : std::vector<std::shared_ptr<VMMicInfoItem>>();
    // Starts at 1, so the entry at position 0 is never handled, and a list with fewer than two
    // entries does nothing. The test on micIndex below, not the position, decides which mic it is.
    for (size_t i = 1; mics.size() >= 2 && i < mics.size(); ++i) {
        const auto& mic = mics[i];
        if (!mic)
            continue;
        const int64_t id = speakerId(mic);
        // The header always shows the speaker of the main picture.
        if (m_type == 0 && m_currentIndex == mic->micIndex) {
            setAnchor(userWithId(id));
            getOwnerInfo();
        }
        // False on the anchor's own screen, so his capture is neither started nor stopped from
        // this method.
        const bool mine = user && user->ID != 0 && id == user->ID && !anchorsScreen;
        if (!anchorsScreen)
            if (const auto view = mediaViewWithIndex(mic->micIndex))
                view->setMicInfoItem(mic);
        if (mic->micIndex == 1) {
            if (util.isNotUserItem(id))
                forgetFrame(1);
            VLOG_INFO("###ID=%lld", (long long)id);
        } else if (mic->micIndex == 2) {
            // The main picture must show mic 1 before mic 2's view is removed. If the viewer had
            // swapped, index 2 belongs to the large view, and removing it would take away the main
            // picture instead of the circle.
            if (!util.isNotUserItem(id)) {
                if (m_currentIndex == 2)
                    doChangeMainMic();
                removeMediaViewWithIndex(2);
                const double vw = mic->getMicCifigWidth(), vh = mic->getMicCifigHeight();
                // The width follows from the height and the video's proportions: a 320 x 240 video
                // gets 4/3 of kSmallMicHeight. If that is narrower than the circle, the width
                // becomes kSmallMicSide and the height grows to match, so no gap is left at the
                // sides.
                ui::Size size{kSmallMicHeight / vh * vw, kSmallMicHeight};
                if (size.width < kSmallMicSide)
                    size = ui::Size{kSmallMicSide, kSmallMicSide / vw * vh};
                // Lists handled in one turn each post a build: the last one's
                // view replaces what an earlier one built, so one circle shows.
                platform::MainLoop::main().post(m_scope.bind([this, mic, size] {
                    removeMediaViewWithIndex(2);
                    buildSmallMicView(mic, size);
                }));
            } else {
                // m_currentIndex is read when the task runs, not when it is posted, because a tap
                // may swap the pictures in between.
                platform::MainLoop::main().post(m_scope.bind([this] {
                    if (m_currentIndex == 2)
                        doChangeMainMic();
                    removeMediaViewWithIndex(2);
                }));
                forgetFrame(2);
            }
        }
        if (mine) {
            viewerOnMic = true;
            // Without the camera he cannot speak on a video mic: he leaves it.
            if (checkVideo())
                LiveRoomServices::shared().startCaptureWithMic(mic);
            else
                LiveRoomPanelServices::shared().stopSpeak();
        }
        // Runs for empty mics too, so that setMicTime can clear the countdown of a speaker who
        // left.
        if (!liveZovu)
            setMicTime(mic->micIndex);
    }
    // Reached with false on both counts only by a viewer who holds no mic: his camera is then
    // stopped and its delegate cleared, even if he had just been speaking.
    if (viewerOnMic || anchorsScreen)
        return;
    LiveRoomServices::shared().stopCapture();
    LiveRoomServices::shared().clearCaptureDelegate();
}

// Blocks on Restricted and Denied alone. A status not yet decided passes, and the toast appears
// only on refusal.
bool VMDirectSeedingCtrl::checkVideo()
{
    const auto status = LiveRoomServices::shared().cameraAuthorizationStatus();
    if (status == platform::AVAuthorizationStatus::Restricted || status == platform::AVAuthorizationStatus::Denied) {
        zovuToast(kNoCameraText);
        return false;
    }
    return true;
}

void VMDirectSeedingCtrl::buildSmallMicView(const std::shared_ptr<VMMicInfoItem>& mic, ui::Size size)
{
    if (!_bgView || !mic)
        return;
    const double W = ui::mainScreenBounds().width();
    auto view = ui::make<XXZovuMediaView>(ui::Rect(0, 0, size.width, size.height), false);
    view->setMicInfoItem(mic);
    view->setTag(XXZovuMediaView::kMicTagBase + mic->micIndex);
    // The container is a square whose corner radius is half its side, which with clipping makes
    // the circle. The video view inside is centred and may be larger than it.
    auto container = ui::make<ui::UIView>(
        ui::Rect(W - kSmallMicSide - kSmallMicRight, kSmallMicTop, kSmallMicSide, kSmallMicSide));
    container->setClipsToBounds(true);
    container->setCornerRadius(kSmallMicSide / 2);
    view->setFrame(ui::Rect((kSmallMicSide - size.width) / 2, (kSmallMicSide - size.height) / 2, size.width,
                            size.height));
    container->addSubview(view);
    _bgView->addSubview(container);
    // One recognizer serves every circle built, and its action is bound to m_scope.
    if (!_changeMainMicGesture)
        _changeMainMicGesture = std::make_shared<ui::UITapGestureRecognizer>(
            m_scope.bind([this](ui::UIGestureRecognizer&) { doChangeMainMic(); }));
    container->addGestureRecognizer(_changeMainMicGesture);
    // Comes after setTag, since addMediaView reads the index from the tag.
    addMediaView(view);

    const auto ringImage = ui::UIImage::imageNamed("videioView2");
    const ui::Size ring = ringImage ? ringImage->size() : ui::Size{};
    // The container's right edge is at W - kSmallMicRight, so the ring's right and bottom edges
    // both end kRingOffset beyond the circle's. It goes below the container and takes no touches,
    // which leaves taps to the circle.
    auto ringView = ui::make<ui::UIImageView>(
        ui::Rect(W - ring.width - kSmallMicRight + kRingOffset,
                 container->frame().maxY() - ring.height + kRingOffset, ring.width, ring.height));
    ringView->setImage(ringImage);
    ringView->setTag(kRingTag);
    ringView->setUserInteractionEnabled(false);
    _bgView->insertSubviewBelow(ringView, container.get());
    if (m_coverView)
        m_coverView->checkZovuMicButton();
}

// --- Speaking time --------------------------------------------------------------------------------

void VMDirectSeedingCtrl::setMicTime(int32_t micIndex)
{
    const auto r = room();
    const auto mic = r ? r->micInfoItemWithMicIndex(micIndex) : nullptr;
    if (!mic)
        return;
    const auto speaker = mic->speakerUserItem();
    const int64_t id = speaker ? speaker->ID : 0;
    // _speakerIDArray holds this screen's own record of who was last seen on each mic. It is
    // separate from the room's items, which may already carry the new speaker.
    const auto remembered = std::find_if(_speakerIDArray.begin(), _speakerIDArray.end(),
                                         [micIndex](const auto& item) { return item->micIndex == micIndex; });
    // The same speaker: his countdown already runs.
    if (remembered != _speakerIDArray.end() && speakerId(*remembered) == id)
        return;
    int32_t seconds = 0;
    if (id != 0 && !VMUitily::defaultUitily().isNotGuarderItem(id)) {
        // A remaining time given with the mic wins and is used once, as it is zeroed below.
        // Otherwise the length is in minutes, taken from micTimeLenM for a power of 30 or more: 5
        // minutes give 300 seconds. An empty mic gets 0.
        if (mic->deltaSpeakTime != 0)
            seconds = int32_t(mic->deltaSpeakTime);
        else
            seconds = 60 * (speaker->power > 29 ? mic->micTimeLenM : mic->micTimeLen);
    }
    if (m_coverView)
        m_coverView->setMicTime(micIndex, seconds);
    mic->deltaSpeakTime = 0;
    if (remembered != _speakerIDArray.end()) {
        (*remembered)->setSpeakerUserItem(userWithId(id));
    } else {
        auto item = std::make_shared<VMMicInfoItem>();
        item->micIndex = micIndex;
        item->setSpeakerUserItem(userWithId(id));
        _speakerIDArray.push_back(std::move(item));
    }
}

// --- The swap --------------------------------------------------------------------------------------

void VMDirectSeedingCtrl::doChangeMainMic()
{
    if (!_bgView)
        return;
    // The photo stays in _bgView until its fade ends, so its tag marks a swap in progress and
    // further calls are ignored until then.
    if (ui::UIView* running = _bgView->viewWithTag(kChangeViewTag); running && running != _bgView.get())
        return;
    const auto one = mediaViewWithIndex(1);
    const auto two = mediaViewWithIndex(2);
    // With a single picture there is nothing to swap, and the tap is passed on to the cover view.
    if (!one || !two) {
        if (m_coverView)
            m_coverView->onClick();
        return;
    }
    // After an earlier swap either view may carry either index, but the views keep their places,
    // so the narrower one is the one in the circle.
    const auto& small = one->frame().width() < two->frame().width() ? one : two;
    const ui::Rect circle = small->superview() ? small->superview()->frame() : small->frame();
    auto photo = ui::make<ui::UIImageView>(circle);
    photo->setTag(kChangeViewTag);
    photo->setCornerRadius(circle.width() / 2);
    photo->setClipsToBounds(true);
    ui::UIImagePtr image;
    // Read before the mic items change places, so the photo is of the speaker who is leaving the
    // circle. Only a photo already on disk is used, as the animation cannot wait for a download.
    const auto speaker = small->micInfoItem() ? small->micInfoItem()->speakerUserItem() : nullptr;
    if (speaker && speaker->ID != 0) {
        auto& downloads = XXDownLoadManager::instance();
        const std::string url = speaker->bigHeadUrl();
        if (downloads.isLocalWithUrl(url))
            image = ui::UIImage::imageWithContentsOfFile(downloads.localPathWithNetUrl(url));
    }
    photo->setImage(image ? image : ui::UIImage::imageNamed("maoboli.jpg"));
    _bgView->addSubview(photo);
    // The completion steps find the photo through a weak pointer and stop if it has already gone.
    std::weak_ptr<ui::UIImageView> grown = photo;
    ui::UIView::animate(kSwapGrowSeconds, [photo] { photo->setTransform(ui::AffineTransform::scale(kSwapScale, kSwapScale)); },
                        [grown](bool) {
                            const auto view = grown.lock();
                            if (!view)
                                return;
                            ui::UIView::animate(kSwapFadeSeconds, [view] { view->setAlpha(0); },
                                                [grown](bool) {
                                                    if (const auto gone = grown.lock())
                                                        gone->removeFromSuperview();
                                                });
                        });

    // Tags, mic items and the last frames change places.
    const int64_t tagOne = one->tag(), tagTwo = two->tag();
    const auto itemOne = one->micInfoItem(), itemTwo = two->micInfoItem();
    one->setTag(tagTwo);
    two->setTag(tagOne);
    {
        std::scoped_lock hold(_viewLock);
        for (MicView& entry : _viewArray) {
            if (entry.view == one)
                entry.index = int32_t(tagTwo - XXZovuMediaView::kMicTagBase);
            else if (entry.view == two)
                entry.index = int32_t(tagOne - XXZovuMediaView::kMicTagBase);
        }
    }
    one->setMicInfoItem(itemTwo);
    two->setMicInfoItem(itemOne);
    // The frames are looked up by the new indexes and copied out under the lock; the copies share
    // the pixel data, so drawing can happen after the lock is released. A mic without a stored
    // frame leaves its view as it is until the next one arrives.
    MicFrame forOne, forTwo;
    {
        std::scoped_lock hold(_viewLock);
        if (const auto f = _dataBufferDictionary.find(int32_t(tagTwo - XXZovuMediaView::kMicTagBase));
            f != _dataBufferDictionary.end())
            forOne = f->second;
        if (const auto f = _dataBufferDictionary.find(int32_t(tagOne - XXZovuMediaView::kMicTagBase));
            f != _dataBufferDictionary.end())
            forTwo = f->second;
    }
    if (forOne.data)
        one->setImageBuffer(forOne.data->data(), forOne.height, forOne.width);
    if (forTwo.data)
        two->setImageBuffer(forTwo.data->data(), forTwo.height, forTwo.width);

    // The header follows the main picture, so the anchor is set from the new main mic before
    // getOwnerInfo runs.
    m_currentIndex = m_currentIndex == 1 ? 2 : 1;
    const auto r = room();
    if (const auto main = r ? r->micInfoItemWithMicIndex(m_currentIndex) : nullptr)
        setAnchor(main->speakerUserItem());
    getOwnerInfo();
    // The photo was added last and lies on top, so the scroll view is brought in front again.
    if (m_scrollView)
        _bgView->bringSubviewToFront(m_scrollView.get());
}

// --- Frames ------------------------------------------------------------------------------------------

void VMDirectSeedingCtrl::playMicVideo(const char* frame, int32_t width, int32_t height, int32_t index)
{
    if (width <= 0 || height <= 0 || frame == nullptr)
        return;
    VLOG_DEBUG("收到一帧");
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame);
    // Three bytes per pixel: a 640 x 480 frame takes 921,600 bytes, and the caller's buffer must
    // hold at least that many. The copy lets the frame outlive the call.
    auto copy = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + size_t(width) * size_t(height) * 3);
    std::shared_ptr<XXZovuMediaView> target;
    bool sizeChanged;
    {
        std::scoped_lock hold(_viewLock);
        // The frame is stored even when no view shows this mic, so a later swap can draw it at
        // once. Storing and finding the view share one lock, so the two cannot disagree about the
        // index.
        MicFrame& kept = _dataBufferDictionary[index];
        sizeChanged = kept.width != width || kept.height != height;
        kept = MicFrame{copy, width, height};
        for (const auto& entry : _viewArray)
            if (entry.index == index)
                target = entry.view;
    }
    if (!target)
        return;
    if (sizeChanged) {
        std::weak_ptr<XXZovuMediaView> weakView = target;
        platform::MainLoop::main().post(m_scope.bind([this, weakView, width, height] {
            const auto view = weakView.lock();
            if (!view)
                return;
            const ui::Rect f = view->frame();
            // Compares proportions, not sizes: a 360 x 270 view fits 640 x 480 frames, both 1.33,
            // and stays. Frames of 480 x 640 give 0.75 and cause a new fit. The view's frame is
            // read here because this runs on the main thread.
            if (f.height() > 0 && std::abs(f.width() / f.height() - double(width) / height) > 0.01) {
                fitMediaView(*view, width, height, true);
                view->refreshLoadingFrame();
            }
        }));
    }
    // The main thread may take the view off its mic meanwhile; the reference
    // held here is then the last, and a view is only ever let go on the main
    // thread (its animations live there).
    const auto releaseOnMain = [&target] {
        // Moves the reference out, so target is empty afterwards and must not be used again.
        platform::MainLoop::main().post(platform::sessionFree([view = std::move(target)] {}));
    };
    // The frame has already been stored, so while the app is inactive or drawing is off just the
    // drawing is skipped.
    if (ui::UIApplication::sharedApplication().applicationState() != ui::ApplicationState::Active || !_isDraw.load()) {
        releaseOnMain();
        return;
    }
    VLOG_DEBUG("画一帧");
    // setImageBuffer takes the height before the width, the reverse of this method's own
    // parameters.
    target->setImageBuffer(copy->data(), height, width);
    releaseOnMain();
    // Reached only after a frame has been drawn, so recording does not start from frames that had
    // no view or were skipped above.
    auto& capture = LiveRoomServices::shared();
    if (capture.isSeesioning() && !capture.isRecording())
        platform::MainLoop::main().post(platform::UserSession::bound([] { LiveRoomServices::shared().startRecord(); }));
}
