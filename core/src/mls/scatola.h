// An optional value kept on the heap and copied deeply: a blank costs one pointer, not
// the size of the largest alternative. Decoded trees and proposal lists are mostly
// blanks and references, so their memory follows the bytes they came from.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace mls {

template <class T>
class Scatola {
public:
    Scatola() = default;
    Scatola(std::nullopt_t) {}
    template <class U>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, Scatola>)
    Scatola(U&& valore) : p_(std::make_unique<T>(std::forward<U>(valore))) {}
    Scatola(const Scatola& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Scatola(Scatola&&) noexcept = default;
    Scatola& operator=(const Scatola& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Scatola& operator=(Scatola&&) noexcept = default;

    explicit operator bool() const { return p_ != nullptr; }
    bool has_value() const { return p_ != nullptr; }
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    void reset() { p_.reset(); }

private:
    std::unique_ptr<T> p_;
};

}  // namespace mls
