#pragma once
// A callable that may own move-only state (a Responder, a file descriptor): std::function needs a
// copyable target, so without this every single-use value would travel behind a shared owner.

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace trevalune {

template <typename Signature>
class UniqueFunction;

template <typename R, typename... Args>
class UniqueFunction<R(Args...)> {
public:
    UniqueFunction() = default;
    UniqueFunction(std::nullptr_t) {}

    // NOLINTBEGIN(bugprone-forwarding-reference-overload): the check does not read requires clauses,
    // and this one keeps UniqueFunction itself, so its move constructor, out.
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, UniqueFunction> && std::is_invocable_r_v<R, F&, Args...>)
        UniqueFunction(F&& callable)
        : m_target(std::make_unique<Target<std::decay_t<F>>>(std::forward<F>(callable))) {}
    // NOLINTEND(bugprone-forwarding-reference-overload)

    UniqueFunction(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(std::nullptr_t) {
        m_target.reset();
        return *this;
    }

    explicit operator bool() const { return m_target != nullptr; }

    R operator()(Args... args) { return m_target->call(std::forward<Args>(args)...); }

private:
    struct Callable {
        virtual ~Callable() = default;
        virtual R call(Args&&... args) = 0;
    };
    template <typename F>
    struct Target final : Callable {
        explicit Target(F&& f) : callable(std::move(f)) {}
        explicit Target(const F& f) : callable(f) {}
        R call(Args&&... args) override { return std::invoke(callable, std::forward<Args>(args)...); }
        F callable;
    };

    std::unique_ptr<Callable> m_target;
};

}  // namespace trevalune
