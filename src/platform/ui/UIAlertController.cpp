/*
 * Presents its actions as the buttons of a UIAlertPanel, where button i stands for m_actions[i]. A
 * tap goes to choose, which dismisses the screen and then runs the handler.
 */
#include "platform/ui/UIAlertController.h"

#include "platform/ui/UIAlertPanel.h"

namespace ui {

void UIAlertController::loadView()
{
    std::vector<std::string> titles;
    // Titles are copied here, so an action added after the view is loaded gets no button.
    for (auto& a : m_actions)
        titles.push_back(a.title);
    auto panel = make<UIAlertPanel>(title(), m_message, titles, m_style == AlertStyle::ActionSheet,
                                    [this](size_t i) { choose(i); });
    setView(panel);
}

void UIAlertController::choose(size_t index)
{
    // Only the first choice counts; a second tap during the dismissal is ignored.
    if (index >= m_actions.size() || m_chosen)
        return;
    m_chosen = true;
    // Copied, so the completion can run the handler without touching the controller.
    UIAlertAction action = m_actions[index];
    auto keep = shared_from_this();
    dismissViewController(false, [action] {
        if (action.handler)
            action.handler(action);
    });
}

} // namespace ui
