/*
 * Fans one call event out to the handlers registered at the moment it is posted. Each centre owns
 * a shared slot while the registry keeps only weak pointers, so being listed keeps nothing alive.
 * post() locks those pointers into a snapshot for the queue, whose task checks each slot's flag
 * before calling its handler.
 */
#include "platform/CallCenter.h"

#include "platform/OperationQueue.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace platform {

struct CallCenter::Slot {
    explicit Slot(Handler h) : handler(std::move(h)) {}
    const Handler handler;
    std::atomic<bool> alive{true};
};

namespace {

std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::weak_ptr<CallCenter::Slot>>& registry()
{
    static std::vector<std::weak_ptr<CallCenter::Slot>> slots;
    return slots;
}

OperationQueue& telephony()
{
    // Never destroyed: a post at exit must not find the queue gone.
    static auto* queue = new OperationQueue("telephony", OperationQueue::kSerial);
    return *queue;
}

} // namespace

CallCenter::CallCenter(Handler handler) : m_slot(std::make_shared<Slot>(std::move(handler)))
{
    std::scoped_lock hold(registryLock());
    registry().push_back(m_slot);
}

CallCenter::~CallCenter()
{
    // Cleared before the slot leaves the registry: an event already queued may hold this slot, and
    // its task then skips the handler.
    m_slot->alive = false;
    std::scoped_lock hold(registryLock());
    auto& slots = registry();
    slots.erase(std::remove_if(slots.begin(), slots.end(),
                               [this](const std::weak_ptr<Slot>& slot) {
                                   const auto held = slot.lock();
                                   return !held || held == m_slot;
                               }),
                slots.end());
}

void CallCenter::post(CallState state)
{
    // The handlers run from this snapshot without the registry lock, so one may itself create or
    // destroy a centre, or post again, without deadlock.
    std::vector<std::shared_ptr<Slot>> live;
    {
        std::scoped_lock hold(registryLock());
        for (const auto& slot : registry())
            if (auto held = slot.lock())
                live.push_back(std::move(held));
    }
    telephony().addOperation([live = std::move(live), state] {
        for (const auto& slot : live)
            if (slot->alive && slot->handler)
                slot->handler(state);
    });
}

void CallCenter::waitUntilDelivered()
{
    telephony().waitUntilAllOperationsAreFinished();
}

} // namespace platform
