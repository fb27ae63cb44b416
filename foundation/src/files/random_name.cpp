#include "plumewise/foundation/files/random_name.hpp"

#include <cstdint>
#include <random>
#include <string_view>

namespace plumewise::foundation::files {

std::string random_letters_and_digits(std::size_t count) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Opening the device is the costly part (on a virtual machine, each probe of the processor's
    // random instructions traps), so each thread opens it once.
    thread_local std::random_device source;
    std::uint64_t bits = (std::uint64_t{source()} << 32) | source();
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(kAlphabet[bits % kAlphabet.size()]);
        bits /= kAlphabet.size();
    }
    return text;
}

}  // namespace plumewise::foundation::files
