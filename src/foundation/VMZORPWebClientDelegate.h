// The account service's screen as its delegate: the results the account
// service (and the room client, for balance credits) report. Every method is
// optional (empty here) and arrives on the main thread. The account service
// holds one delegate without owning it and reads it again at delivery time.
#pragma once

class VMZORPWebClientDelegate {
public:
    virtual ~VMZORPWebClientDelegate() = default;

    // The user's balance changed; the screen reads it from the logged-in user.
    virtual void OnZORPUserBalance() {}
};
