// What the room overlay asks of the screen it lies on (the room screen), and
// all it may ask: the room's state, toasts and alerts, the gift and the mic
// actions, the room lines the screen shows off the list, and the two widgets
// of the screen that sit over the overlay (the close button and the room
// number), moved and shown only through intents.
// The overlay holds it without owning it; the screen clears it at its end.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class VMBaseMessageItem;
class VMDirectSeedingCtrl;
class VMGiftItem;
class XXZovuMediaView;

namespace ui {
class UIView;
class UIViewController;
} // namespace ui

class VMDirectCoverViewDelegate {
public:
    virtual ~VMDirectCoverViewDelegate() = default;

    // The controller what the overlay opens goes over (cards, web pages, the song list).
    virtual ui::UIViewController& hostController() = 0;
    // The room screen, for the panels that act for it (the mic strips, the gift panel).
    virtual VMDirectSeedingCtrl* roomScreen() = 0;
    // Lays a panel over the whole screen, the overlay included (the share sheet).
    virtual void showOverRoom(const std::shared_ptr<ui::UIView>& panel) = 0;

    // --- The room's state ---------------------------------------------------------------------
    virtual bool isLoginRoomSuc() const = 0;
    virtual int32_t type() const = 0;
    virtual int32_t currentIndex() const = 0;
    virtual std::shared_ptr<XXZovuMediaView> mediaViewWithIndex(int32_t index) = 0;

    // --- What the overlay asks for -----------------------------------------------------------
    virtual void zovuToast(const std::string& text) = 0;
    virtual void zovuNoHaveMoneyAler() = 0;
    virtual void sendGift(const std::shared_ptr<VMGiftItem>& gift) = 0;
    virtual void addUserAuth() = 0;
    virtual void doChangeMainMic() = 0;
    // A screen pushed over the room covers it; the room stays.
    virtual void setIsPush(bool push) = 0;
    virtual void setOnBalance(std::function<void()> onBalance) = 0;
    // A room line of the screen's (updateLaneMessage) whose turn has come in
    // the overlay's line buffer: a gift for the banners, a danmaku line.
    virtual void showLaneMessage(const std::shared_ptr<VMBaseMessageItem>& item) = 0;

    // --- The screen's widgets over the overlay -------------------------------------------------
    virtual void setCloseButtonHidden(bool hidden) = 0;
    // The close button's right edge at this x.
    virtual void placeCloseButtonRightAt(double right) = 0;
    virtual void setRoomNumberText(const std::string& text) = 0;
    virtual void showRoomNumber() = 0;
    virtual void placeRoomNumberAtY(double y) = 0;
};
