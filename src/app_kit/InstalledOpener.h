// One opener of another piece's screen, declared by the piece that opens it
// and installed by the app shell at start-up (tests install recording ones):
// a screen library reaches no other screen library, so it opens through
// this. Each piece names the installing call `setOpener` (`set<What>Opener`
// where it has several) and its type `Opener` (`<What>Opener`). Where the
// piece has an opening of its own, that default stands in while none is
// installed; with neither, opening logs `missing` and does nothing,
// answering R's empty value. Installing an empty opener removes it. Main
// thread only; not for anything that must happen: an opener may be absent.
#pragma once

#include "platform/Log.h"

#include <functional>
#include <type_traits>
#include <utility>

template <class Signature>
class InstalledOpener;

template <class R, class... Args>
class InstalledOpener<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    explicit InstalledOpener(const char* missing, Function byDefault = {})
        : m_missing(missing)
        , m_default(std::move(byDefault))
    {
    }

    void install(Function opener) { m_opener = std::move(opener); }
    // The piece's own opening, for a default that exists only once its screen
    // has installed it.
    void installDefault(Function opener) { m_default = std::move(opener); }

    // Logged under the caller's function, as if it had logged itself.
    R open(Args... args, const char* function = __builtin_FUNCTION(), int line = __builtin_LINE()) const
    {
        if (m_opener)
            return m_opener(std::forward<Args>(args)...);
        if (m_default)
            return m_default(std::forward<Args>(args)...);
        platform::Log::write(platform::LogLevel::Info, function, line, "%s", m_missing);
        if constexpr (!std::is_void_v<R>)
            return R();
    }

private:
    const char* m_missing;
    Function m_default;
    Function m_opener;
};
