// A random source that hands out given bytes, for reproducing published vectors.
#pragma once

#include <algorithm>
#include <stdexcept>

#include "cripto/random.h"

class FixedRandom : public cripto::RandomSource {
public:
    explicit FixedRandom(cripto::Bytes bytes) : bytes_(std::move(bytes)) {}
    void fill(std::span<std::uint8_t> out) override {
        if (out.size() > bytes_.size() - used_) throw std::runtime_error("FixedRandom exhausted");
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(used_), out.size(), out.begin());
        used_ += out.size();
    }

private:
    cripto::Bytes bytes_;
    std::size_t used_ = 0;
};
