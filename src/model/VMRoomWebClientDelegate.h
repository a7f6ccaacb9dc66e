// The room screen as the room client's delegate, as far as the data items
// speak to it: the current room hands it private messages that concern the
// logged-in user. Methods are optional (empty here) and run on the main
// thread. The room client registers its delegate here, not owned; the room
// service grows the protocol.
#pragma once

#include <memory>

class VMBaseMessageItem;

class VMRoomWebClientDelegate {
public:
    virtual ~VMRoomWebClientDelegate() = default;

    virtual void OnPrivateChatNotify(std::shared_ptr<VMBaseMessageItem> message) { (void)message; }

    // The room client's current delegate; null when none is set or it is gone.
    // Any thread; read it at delivery time.
    static std::shared_ptr<VMRoomWebClientDelegate> roomClientDelegate();
    static void setRoomClientDelegate(std::weak_ptr<VMRoomWebClientDelegate> delegate);
};
