/*
 * Takes RGB frames from any thread, keeps the latest one and turns it into a surface that is
 * painted on the main thread. A frame goes from setImageBuffer into imageBuffer, then
 * drawViewWithType renders it into m_surface and asks for a repaint, and drawRect paints what the
 * latch gives it. The two stages share state under two mutexes, _myLock for the surface and
 * bufferLock for the pixels. Separately, setMicInfoItem picks a user whose avatar is blurred in
 * the background and laid over the view until a frame fades it out.
 */
#include "live_room/XXZovuMediaView.h"

#include "foundation/XXDownLoadManager.h"
#include "live_room/LiveRoomPanelServices.h"
#include "live_room/LiveRoomTags.h"
#include "live_room/XXBiliVideoView.h"
#include "model/VMMicInfoItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "platform/Files.h"
#include "platform/ImageEffects.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/OperationQueue.h"
#include "platform/media/GLImaging.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIDrawing.h"
#include "platform/ui/WebImage.h"

#include <cmath>
#include <cstring>

namespace {

// Atomic because the blurs that raise it run on the background queue while blurCount can be read
// from another thread.
std::atomic<int> g_blurs{0};

const int64_t kLoadingTag = stringTag("BRISEL_LIVE_LOADING");

// "%.f" of a size in points: rounded half away from zero.
int32_t wholePoints(double value)
{
    return int32_t(std::lround(value));
}

bool isMainThread()
{
    return platform::MainLoop::main().isMainThread();
}

} // namespace

XXZovuMediaView::XXZovuMediaView(ui::Rect frame, bool isMine) : ui::UIView(frame), m_isMine(isMine)
{
    viewwidth = wholePoints(frame.width());
    viewHeight = wholePoints(frame.height());
    platform::initGLImaging();
    // Allocated up front at 576 x 1024 x 3 = 1769472 bytes, so a first frame of that size is
    // copied without a new allocation. This one counts as the first in m_bufferAllocations.
    imageBuffer.assign(size_t(kInitialWidth) * kInitialHeight * 3, 0);
    m_bufferAllocations = 1;
    setBackgroundColor(ui::Color{0, 0, 0, 0});
    setClipsToBounds(true);
}

XXZovuMediaView::~XXZovuMediaView()
{
    // Holding both locks makes destruction wait for a copy or a draw that another thread is in the
    // middle of.
    std::scoped_lock hold(_myLock, bufferLock);
    imageBuffer.clear();
    m_hasBuffer = false;
}

void XXZovuMediaView::setFrame(ui::Rect frame)
{
    // The viewport follows at once, so a draw that comes before the next layout pass already uses
    // the new size.
    ui::UIView::setFrame(frame);
    viewwidth = wholePoints(frame.width());
    viewHeight = wholePoints(frame.height());
}

std::shared_ptr<VMMicInfoItem> XXZovuMediaView::micInfoItem() const
{
    return _micInfoItem;
}

void XXZovuMediaView::postToMain(std::function<void(XXZovuMediaView&)> fn)
{
    // On the main thread fn has run by the time this returns; from any other thread it is only
    // queued. Callers must not count on its effect, nor hold a lock that fn needs.
    auto run = m_scope.bind([this, fn = std::move(fn)] { fn(*this); });
    if (isMainThread())
        run();
    else
        platform::MainLoop::main().post(m_scope.bind(std::move(run)));
}

// --- Frames --------------------------------------------------------------------------------

void XXZovuMediaView::setImageBuffer(const uint8_t* data, int32_t height, int32_t width)
{
    // A black frame starts with a 0 byte and is a real picture: only a frame
    // without data or size is empty.
    if (data == nullptr || height <= 0 || width <= 0)
        return;
    // Posted before bufferLock is taken, since on the main thread the fade starts inside this
    // call.
    postToMain([](XXZovuMediaView& view) { view.fadePlaceholderOnMain(); });
    {
        std::scoped_lock hold(bufferLock);
        if (m_hasBuffer) {
            const size_t bytes = size_t(width) * size_t(height) * 3;
            // The size test also catches a swap such as 576x1024 to 1024x576, where the byte count
            // stays equal but the rows differ. Frames of an unchanged size reuse the memory.
            if (width != m_width || height != m_height || imageBuffer.size() != bytes) {
                imageBuffer.assign(bytes, 0);
                imageBuffer.shrink_to_fit();
                ++m_bufferAllocations;
            }
            m_width = width;
            m_height = height;
            size = bytes;
            std::memcpy(imageBuffer.data(), data, bytes);
            m_hasFrame = true;
        }
    }
    // Must stay outside the block above: drawing takes bufferLock again, and a std::mutex locked
    // twice by one thread deadlocks.
    redrawIsLeft();
}

void XXZovuMediaView::fadePlaceholderOnMain()
{
    // Every frame comes through here, so a placeholder already at alpha 0 must not start another
    // animation.
    if (!_moView || _moView->alpha() == 0)
        return;
    // The animation holds its own reference to the image view, so removeMao may drop the member
    // meanwhile. The spinner goes only when the fade completes.
    ui::UIView::animate(kFadeSeconds, [moView = _moView] { moView->setAlpha(0); },
                        m_scope.bind([this](bool) { hideLiveLoading1(); }));
}

void XXZovuMediaView::showPlaceholderOnMain()
{
    if (_moView)
        _moView->setAlpha(1.0);
}

void XXZovuMediaView::drawViewIsLeft()
{
    postToMain([](XXZovuMediaView& view) {
        // Anything else laid on the picture goes; the placeholder and the spinner stay.
        const auto children = view.subviews();
        // Walks a copy of the list, because removeFromSuperview changes the original.
        for (const auto& child : children)
            if (child != view._moView && child->tag() != kLoadingTag)
                child->removeFromSuperview();
    });
    drawViewWithType();
}

bool XXZovuMediaView::canRender()
{
    return ui::UIApplication::sharedApplication().applicationState() == ui::ApplicationState::Active;
}

void XXZovuMediaView::drawViewWithType()
{
    auto& flags = VMTempData::instance();
    if (!flags.isDraw.load())
        return;
    bool empty;
    {
        // A short look that is released before _myLock is taken; keeping it would reverse the lock
        // order. The buffer can be cleared in between, which is why m_hasBuffer is tested again
        // below.
        std::scoped_lock hold(bufferLock);
        empty = !m_hasBuffer || !m_hasFrame;
    }
    if (empty) {
        postToMain([](XXZovuMediaView& view) { view.showPlaceholderOnMain(); });
        return;
    }
    std::scoped_lock surface(_myLock);
    if (!canRender())
        return;
    bool drawn = false;
    {
        std::scoped_lock hold(bufferLock);
        if (m_hasBuffer && shouldPlay) {
            const int32_t w = viewwidth.load(), h = viewHeight.load();
            VLOG_DEBUG("viewwidth=%d,viewHeight=%d,width=%d,height=%d", w, h, m_width, m_height);
            platform::Image picture;
            // m_surface is replaced only after a successful render, so a failed one leaves the
            // previous picture on screen.
            if (platform::drawGLImagingFrame(m_width, m_height, imageBuffer.data(), size, w, h, picture)) {
                m_surface = ui::UIImage::withBitmap(std::move(picture));
                drawn = true;
            }
        }
    }
    // Presenting: the kit paints the surface at its next pass.
    if (drawn && flags.isDraw.load()) {
        ++m_drawnFrames;
        postToMain([](XXZovuMediaView& view) { view.setNeedsDisplay(); });
    }
}

void XXZovuMediaView::drawRect(cairo_t* cr, ui::Rect)
{
    // The lock covers just the copy of the pointer, not the painting. A later draw puts a new
    // image in m_surface and does not alter the one being painted.
    const ui::UIImagePtr& surface = m_drawnSurface.look(*this, [this] {
        std::scoped_lock hold(_myLock);
        return m_surface;
    });
    if (surface)
        ui::drawImage(cr, *surface, bounds());
}

void XXZovuMediaView::describe(std::string& out) const
{
    std::scoped_lock hold(bufferLock);
    if (m_hasFrame)
        out += " frame=" + std::to_string(m_width) + "x" + std::to_string(m_height);
    else
        out += " no-frame";
}

void XXZovuMediaView::reshapeFramebuffer()
{
    // Waits for a draw in progress, so the viewport is not changed here halfway through it. The
    // lock is released on return, which layoutSubviews needs because its redraw takes it again.
    std::scoped_lock hold(_myLock);
    viewwidth = wholePoints(frame().width());
    viewHeight = wholePoints(frame().height());
}

void XXZovuMediaView::layoutSubviews()
{
    // The viewport has to be updated before the redraw, so that the kept frame is rendered at the
    // new size.
    reshapeFramebuffer();
    drawViewIsLeft();
    refreshLoadingFrame();
}

void XXZovuMediaView::refreshLoadingFrame()
{
    // Centres the spinner: a view 375 wide puts it at x = (375 - 35) / 2 = 170.
    if (ui::UIView* loading = loadingView())
        loading->setFrame(ui::Rect((bounds().width() - kLoadingSide) / 2, (bounds().height() - kLoadingSide) / 2,
                                   kLoadingSide, kLoadingSide));
    if (_moView)
        _moView->setFrame(bounds());
}

void XXZovuMediaView::clearImageBuffer()
{
    // Nothing in this class sets m_hasBuffer back to true, so frames that arrive afterwards are
    // not copied and draws bring the placeholder back. The last width and height remain readable.
    std::scoped_lock hold(bufferLock);
    imageBuffer.clear();
    imageBuffer.shrink_to_fit();
    m_hasBuffer = false;
    m_hasFrame = false;
}

ui::UIImagePtr XXZovuMediaView::createCurrentImage() const
{
    std::scoped_lock hold(bufferLock);
    if (!m_hasFrame)
        return nullptr;
    // m_hasFrame is set only once the buffer holds width x height x 3 bytes, which keeps the row
    // offsets below in range.
    platform::Image picture(m_width, m_height);
    for (int32_t y = 0; y < m_height; ++y) {
        // Rows are stored bottom first, so they are read in reverse: with a height of 1024, y = 0
        // takes row 1023.
        const uint8_t* row = &imageBuffer[size_t(m_height - 1 - y) * size_t(m_width) * 3];
        for (int32_t x = 0; x < m_width; ++x)
            picture.setPixel(x, y, {row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255});
    }
    return ui::UIImage::withBitmap(std::move(picture));
}

int32_t XXZovuMediaView::width() const
{
    std::scoped_lock hold(bufferLock);
    return m_width;
}

int32_t XXZovuMediaView::height() const
{
    std::scoped_lock hold(bufferLock);
    return m_height;
}

bool XXZovuMediaView::hasFrame() const
{
    std::scoped_lock hold(bufferLock);
    return m_hasFrame;
}

// --- Placeholder -----------------------------------------------------------------------------

void XXZovuMediaView::setMicInfoItem(std::shared_ptr<VMMicInfoItem> item)
{
    _micInfoItem = std::move(item);
    const bool anchorsOwn = VMTempData::instance().isMine.load();
    // A placeholder that already exists is left as it is for type 1 or when the isMine flag is
    // set; only the item changes. Otherwise it is made opaque again and gets the picture of the
    // user chosen below.
    if (_moView) {
        if (m_type == 1 || anchorsOwn)
            return;
        _moView->setAlpha(1.0);
    } else {
        _moView = ui::make<ui::UIImageView>(bounds());
        _moView->setImage(ui::UIImage::imageNamed(kPlaceholderImage));
        _moView->setContentMode(ui::ContentMode::ScaleAspectFill);
        _moView->setClipsToBounds(true);
        addSubview(_moView);
    }
    std::shared_ptr<VMUserItem> user;
    if (LiveRoomPanelServices::shared().isFangjian() || anchorsOwn)
        user = _micInfoItem ? _micInfoItem->speakerUserItem() : nullptr;
    else
        user = XXBiliVideoView::roomAnchor();
    makeMaoWithUser(user);
    if (user && user->ID != 0)
        zovuLiveLoading1();
}

void XXZovuMediaView::makeMaoWithUser(const std::shared_ptr<VMUserItem>& user)
{
    // Without a user, an ID or a phone number the bundled picture stands in for the avatar.
    const bool hasAvatar = user && user->ID != 0 && user->phoneNum() != 0;
    const std::string url = user ? user->bigHeadUrl() : std::string();
    ui::UIImagePtr image =
        hasAvatar ? WebImage::imageFromDiskCache(url) : ui::UIImage::imageNamed(kPlaceholderImage);
    if (image) {
        drawMaoWithImage(image, url);
        if (_moView)
            _moView->setAlpha(1.0);
        return;
    }
    // Reached when the avatar is not in the disk cache or the bundled picture did not load. A
    // download that yields no image leaves the current picture in place, unless a blurred copy is
    // already stored.
    WebImage::downloadImage(url, m_scope.bind([this, url](ui::UIImagePtr downloaded) {
        drawMaoWithImage(std::move(downloaded), url);
    }));
}

std::string XXZovuMediaView::blurredPathForUrl(const std::string& url)
{
    return XXDownLoadManager::instance().localPathWithNetUrl(url + kBlurKeySuffix);
}

void XXZovuMediaView::setPlaceholderImage(ui::UIImagePtr image)
{
    // The placeholder may have been removed while a blur or download was running; its result is
    // then dropped.
    if (_moView && image)
        _moView->setImage(std::move(image));
}

void XXZovuMediaView::drawMaoWithImage(ui::UIImagePtr image, const std::string& url)
{
    // The blurred copy has a key of its own: the avatar's cache entry stays the avatar.
    const std::string key = url + kBlurKeySuffix;
    auto& downloads = XXDownLoadManager::instance();
    // A stored copy saves the blur, and is looked for before the null check because it needs no
    // source image.
    if (!url.empty() && downloads.isLocalWithUrl(key)) {
        setPlaceholderImage(ui::UIImage::imageWithContentsOfFile(downloads.localPathWithNetUrl(key)));
        return;
    }
    if (!image)
        return;
    // An empty URL gives an empty path, which matches neither extension below, so that blur is
    // shown but not stored.
    const std::string path = url.empty() ? std::string() : downloads.localPathWithNetUrl(key);
    // Bound here, on the main thread: the blur's thread only runs it.
    auto show = m_scope.bind([this](const ui::UIImagePtr& shown) { setPlaceholderImage(shown); });
    platform::OperationQueue::background().addOperation([show, image, path, key] {
        ++g_blurs;
        platform::Image blurred = platform::ImageEffects::applyBlur(
            image->bitmap(), kBlurRadius, platform::Color{1, 1, 1, kBlurTintAlpha}, kBlurSaturation);
        if (blurred.empty())
            return;
        auto shown = ui::UIImage::withBitmap(blurred);
        // Shown before encoding and storing, so the disk work does not delay the picture.
        platform::MainLoop::main().post(platform::sessionFree([show, shown] { show(shown); })); // show is bound
        // Stored as the URL's kind of picture; other kinds are not stored.
        std::vector<uint8_t> bytes;
        // Tested on the local path, since the key ends in "#blur" and would match neither
        // extension.
        if (path.ends_with(".jpg"))
            bytes = blurred.encodeJpeg(100);
        else if (path.ends_with(".png"))
            bytes = blurred.encodePng();
        if (!bytes.empty() && !XXDownLoadManager::instance().storeWithNetUrl(key, bytes))
            VLOG_WARN("blurred placeholder not stored: %s", path.c_str());
    });
}

void XXZovuMediaView::removeMao()
{
    if (!_moView)
        return;
    // Clearing the member as well lets the next setMicInfoItem build a new placeholder.
    _moView->removeFromSuperview();
    _moView.reset();
}

// --- Spinner ---------------------------------------------------------------------------------

ui::UIView* XXZovuMediaView::loadingView() const
{
    // The spinner has no member of its own and is found by tag. The returned pointer is not
    // owning.
    for (const auto& child : subviews())
        if (child->tag() == kLoadingTag)
            return child.get();
    return nullptr;
}

void XXZovuMediaView::zovuLiveLoading1()
{
    // At most one spinner, and none on the user's own view. With a screen 375 wide, a view of 355
    // gets one and a view of 354 does not.
    if (loadingView() || m_isMine || bounds().width() < ui::mainScreenBounds().width() - kNarrowerThanScreen)
        return;
    auto spinner = ui::make<ui::UIActivityIndicatorView>(ui::Rect(
        (bounds().width() - kLoadingSide) / 2, (bounds().height() - kLoadingSide) / 2, kLoadingSide, kLoadingSide));
    spinner->setColor(ui::Color{1, 1, 1, 1});
    spinner->setTag(kLoadingTag);
    spinner->startAnimating();
    addSubview(spinner);
}

void XXZovuMediaView::hideLiveLoading1()
{
    if (m_isMine)
        return;
    if (ui::UIView* loading = loadingView()) {
        if (auto* spinner = dynamic_cast<ui::UIActivityIndicatorView*>(loading))
            spinner->stopAnimating();
        loading->removeFromSuperview();
    }
}

int XXZovuMediaView::blurCount()
{
    return g_blurs.load();
}
