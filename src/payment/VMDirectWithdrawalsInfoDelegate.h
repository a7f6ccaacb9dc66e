// What the account binding screen tells the withdrawal home it found in its
// navigation stack: the account is bound now. Optional; main thread.
#pragma once

class VMDirectWithdrawalsInfoDelegate {
public:
    virtual ~VMDirectWithdrawalsInfoDelegate() = default;
    virtual void updateBlindingState() {}
};
