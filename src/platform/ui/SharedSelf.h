// What a kit object owned through shared pointers (a view, a screen) gives
// its own callbacks: a weak handle of itself as the caller's class, so a
// block it hands out never keeps it alive. Base is the root class of the
// tree (UIView, UIViewController). Main thread only, as the kit is.
#pragma once

#include <memory>
#include <type_traits>

namespace ui {

template <class Base>
class SharedSelf : public std::enable_shared_from_this<Base> {
public:
    // Empty when the object is not (or no longer) owned, or is not a T.
    template <typename T>
    std::weak_ptr<T> weakAs()
    {
        static_assert(std::is_base_of_v<Base, T>);
        return std::dynamic_pointer_cast<T>(this->weak_from_this().lock());
    }

protected:
    SharedSelf() = default;
    ~SharedSelf() = default;
};

} // namespace ui
