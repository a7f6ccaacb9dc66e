/*
 * Puts a handler object in the delegate's place on an alert or a sheet and passes the pressed
 * index to a block. The public functions go through config, which finds or makes the view's
 * handler; the handler remembers the earlier delegate, takes its place and stores the block. A
 * press reaches clicked, which runs the block and then hands the role back. The static list in
 * handlerOf owns the handlers, since the view is given only a plain pointer to its delegate.
 */
#include "app_kit/handlers/BUIView.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace BUIView {

namespace {

// What an alert or a sheet answers to while a block is attached: the block,
// then the earlier delegate back, unretained and only while it lives.
template <class View, class Delegate>
class Handler {
public:
    Completion completion;
    // Needed beside previous, which is also null when the view had no delegate. Once set it stays
    // set, so later attachments keep the delegate remembered first.
    bool hasPrevious = false;
    Delegate* previous = nullptr;
    std::weak_ptr<const void> previousLifetime;

    void clicked(View& view, int64_t index)
    {
        if (!completion)
            return;
        // Replacing completion while it runs would destroy the function under way, hence the copy.
        Completion block = completion;
        block(index);
        // With no earlier delegate, previousLifetime is empty, and an empty weak pointer counts as
        // expired, so this sets null in that case too.
        view.setDelegate(previousLifetime.expired() ? nullptr : previous);
    }

    void attach(View& view, Delegate* self, Completion block)
    {
        // The second test keeps the handler from remembering itself as the earlier delegate, which
        // would make clicked hand the role back to the handler.
        if (!hasPrevious && view.delegate() != self) {
            hasPrevious = true;
            previous = view.delegate();
            previousLifetime = previous ? previous->lifetime() : std::weak_ptr<const void>();
        }
        view.setDelegate(self);
        completion = std::move(block);
    }
};

class AlertHandler : public ui::UIAlertViewDelegate, public Handler<ui::UIAlertView, ui::UIAlertViewDelegate> {
public:
    void alertViewClickedButtonAtIndex(ui::UIAlertView& alert, size_t index) override
    {
        clicked(alert, int64_t(index));
    }
};

class SheetHandler : public ui::UIActionSheetDelegate,
                     public Handler<ui::UIActionSheet, ui::UIActionSheetDelegate> {
public:
    void actionSheetClickedButtonAtIndex(ui::UIActionSheet& sheet, int64_t index) override { clicked(sheet, index); }
};

template <class View, class H>
struct Attachment {
    std::weak_ptr<View> view;
    std::shared_ptr<H> handler;
};

// The views' handlers, dropped once their view has gone.
template <class H, class View>
std::shared_ptr<H> handlerOf(View& view)
{
    // One list exists for each pairing of handler and view type. The handlers lie on the heap
    // behind shared pointers, so the address a view holds as its delegate stays good when the
    // vector grows.
    static std::vector<Attachment<View, H>> attachments;
    // Handlers of views that have gone are freed here, at the next call for the same kind of view,
    // not at the moment the view dies.
    std::erase_if(attachments, [](const auto& a) { return a.view.expired(); });
    for (const auto& a : attachments)
        if (a.view.lock().get() == &view)
            return a.handler;
    auto handler = std::make_shared<H>();
    attachments.push_back({view.weak_from_this(), handler});
    return handler;
}

template <class H, class View>
void attach(View& view, Completion completion)
{
    // A view no shared pointer owns cannot be shown, nor keep a handler.
    if (!completion || view.weak_from_this().expired())
        return;
    auto handler = handlerOf<H>(view);
    handler->attach(view, handler.get(), std::move(completion));
}

} // namespace

void config(ui::UIAlertView& alert, Completion completion)
{
    attach<AlertHandler>(alert, std::move(completion));
}

void config(ui::UIActionSheet& sheet, Completion completion)
{
    attach<SheetHandler>(sheet, std::move(completion));
}

void zovuWithCompletionHandler(ui::UIAlertView& alert, Completion completion)
{
    // The block is attached before the alert shows, so the delegate is in place by the time a
    // button can be pressed. The sheet functions below keep the same order.
    config(alert, std::move(completion));
    alert.show();
}

void zovuInView(ui::UIActionSheet& sheet, ui::UIView& view, Completion completion)
{
    config(sheet, std::move(completion));
    sheet.showInView(view);
}

void zovuFromToolbar(ui::UIActionSheet& sheet, ui::UIToolbar& toolbar, Completion completion)
{
    config(sheet, std::move(completion));
    sheet.showFromToolbar(toolbar);
}

void zovuFromTabBar(ui::UIActionSheet& sheet, ui::UITabBar& tabBar, Completion completion)
{
    config(sheet, std::move(completion));
    sheet.showFromTabBar(tabBar);
}

void zovuFromRect(ui::UIActionSheet& sheet, ui::Rect rect, ui::UIView& view, bool animated, Completion completion)
{
    config(sheet, std::move(completion));
    sheet.showFromRect(rect, view, animated);
}

void zovuFromBarButtonItem(ui::UIActionSheet& sheet, ui::UIBarButtonItem& item, bool animated,
                           Completion completion)
{
    config(sheet, std::move(completion));
    sheet.showFromBarButtonItem(item, animated);
}

} // namespace BUIView
