// An optional value kept on the heap and shared between copies until one of them is
// changed (copy on write): a blank costs one pointer, not the size of the largest
// alternative, and copying a tree of a thousand leaves copies pointers, not leaves.
// Decoded trees and proposal lists are mostly blanks and references, so their memory
// follows the bytes they came from.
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
    Scatola(U&& valore) : p_(std::make_shared<T>(std::forward<U>(valore))) {}

    explicit operator bool() const { return p_ != nullptr; }
    bool has_value() const { return p_ != nullptr; }
    const T& operator*() const { return *p_; }
    const T* operator->() const { return p_.get(); }
    // Changing access: a value still shared with another copy is copied first. Take the
    // reference, change, and let it go before copying the box.
    T& operator*() { return *proprio(); }
    T* operator->() { return proprio(); }
    void reset() { p_.reset(); }

private:
    T* proprio() {
        if (p_ && p_.use_count() > 1) p_ = std::make_shared<T>(std::as_const(*p_));
        return p_.get();
    }
    std::shared_ptr<T> p_;
};

}  // namespace mls
