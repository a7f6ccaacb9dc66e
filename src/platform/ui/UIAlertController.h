// An alert or action sheet presented as a screen: a title, a message and
// actions; choosing one dismisses the alert, then runs the action's handler.
// Main thread only.
#pragma once

#include "platform/ui/UIViewController.h"

#include <functional>
#include <string>
#include <vector>

namespace ui {

enum class AlertStyle { ActionSheet = 0, Alert = 1 };
enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };

struct UIAlertAction {
    std::string title;
    AlertActionStyle style = AlertActionStyle::Default;
    std::function<void(const UIAlertAction&)> handler;
};

class UIAlertController : public UIViewController {
public:
    UIAlertController(std::string title, std::string message, AlertStyle style)
        : m_message(std::move(message)), m_style(style)
    {
        setTitle(title);
    }
    std::string className() const override { return "UIAlertController"; }

    void addAction(UIAlertAction action) { m_actions.push_back(std::move(action)); }
    const std::vector<UIAlertAction>& actions() const { return m_actions; }
    const std::string& message() const { return m_message; }
    AlertStyle preferredStyle() const { return m_style; }

    // Chooses an action as a tap on its button does.
    void choose(size_t index);
    void loadView() override;

private:
    std::string m_message;
    AlertStyle m_style;
    std::vector<UIAlertAction> m_actions;
    bool m_chosen = false;
};

} // namespace ui
