// The last step of a withdrawal: an SMS code goes to the anchor's phone, the
// six digits are typed into the code view, and the withdrawal is confirmed
// with them. The result goes to the block the confirmation screen gave; a
// success returns to the withdrawal home. A countdown on the navigation bar
// shows how long ago the code went; a tap there sends another. Main thread
// only; its one-second timer runs on the main loop.
#pragma once

#include "app_kit/BSViewController.h"
#include "payment/VMVeryCodeView.h"

#include "platform/ui/UILabel.h"
#include "web_api/NSObjectXX.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

class VMDirectUserVerifiCtrl : public BSViewController {
public:
    using ResultBlock = std::function<void(bool success, const nlohmann::json& info)>;
    static constexpr int kCountFrom = 60;

    explicit VMDirectUserVerifiCtrl(ResultBlock callBack) : m_callBack(std::move(callBack)) {}
    ~VMDirectUserVerifiCtrl() override;
    std::string className() const override { return "VMDirectUserVerifiCtrl"; }

    std::string mobliePhone;
    std::string applyMoney;
    std::string myMoney;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void reSendVcode();
    void count();
    void doBind();
    void addResultTip(bool success, const nlohmann::json& info);

    // The number as the notice shows it: masked when it has eleven
    // characters or more, as it stands otherwise.
    static std::string shownNumber(const std::string& phone);

    VMVeryCodeView* codeView() const { return m_codeView.get(); }
    ui::UILabel* countLabel() const { return m_countLabel.get(); }

private:
    void sendCode();
    void startTimer();
    void buildLayout();

    ResultBlock m_callBack;
    bool m_isFirst = true;
    bool m_timerRunning = false;
    bool m_committing = false;  // a confirmation is out
    std::shared_ptr<VMVeryCodeView> m_codeView;
    std::shared_ptr<ui::UILabel> m_countLabel;
    NSObjectXX m_api;
};
