// The account client's way to the room client: the shell installs it at
// launch so that a login over the account kernel binds the room kernel, opens
// the message-push connection and hands profile changes on. Main thread.
#pragma once

#include "account_service/VMAccountLinks.h"

class AccountRoomLink : public VMAccountRoomLink {
public:
    // Installs the link and the older purchase manager's restore hook.
    static void install();

    void createRoomObject() override;
    void ConnectMps() override;
    void LogOutRoom() override;
    bool isSuc() const override;
    void reConnectionRoom(double seconds) override;
    void setUserInfo() override;
    void modifyUserInfoWithType(int32_t type, const std::string& value) override;
};
