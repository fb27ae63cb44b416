#include "index/decimal_float.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace plumewise::core::index {

namespace {

// Every power of ten a double holds exactly.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kIntegerPowersOfTen[] = {1,         10,         100,         1000,        10000,
                                                 100000,    1000000,    10000000,    100000000};
constexpr int kMaxExactPower = 22;
constexpr int kMaxExponentDigits = 4;
constexpr int kMaxDigits = 19;  // any 19 digits fit in 64 bits
constexpr std::uint64_t kMaxExactInteger = std::uint64_t{1} << 53;
// A double's mantissa has 29 bits more than a float's.
constexpr std::uint64_t kDroppedBits = (std::uint64_t{1} << 29) - 1;
constexpr std::uint64_t kHalfOfDropped = std::uint64_t{1} << 28;

constexpr std::uint64_t kEachByte = 0x0101010101010101;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The eight bytes at `at`, the first in the lowest byte.
std::uint64_t load(const char* at) {
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, at, sizeof chunk);
    if constexpr (std::endian::native == std::endian::big) chunk = __builtin_bswap64(chunk);
    return chunk;
}

// How many of the chunk's bytes, from the first, are ASCII digits. A byte that is none may carry
// into the bytes after it, but never into one before, so the first such byte is always found.
int leading_digits(std::uint64_t chunk) {
    const std::uint64_t off = ((chunk & (0xF0 * kEachByte)) ^ (0x30 * kEachByte)) |
                              (((chunk + 0x06 * kEachByte) & (0xF0 * kEachByte)) ^ (0x30 * kEachByte));
    const std::uint64_t flagged = (((off & (0x7F * kEachByte)) + 0x7F * kEachByte) | off) & (0x80 * kEachByte);
    return flagged == 0 ? 8 : std::countr_zero(flagged) / 8;
}

// The value of the first `count` (1 to 8) bytes of the chunk, all digits, in three
// multiplications: the digits are moved to the top, where the bytes below them read as zeros.
std::uint64_t digits_value(std::uint64_t chunk, int count) {
    chunk = (chunk - 0x30 * kEachByte) << (8 * (8 - count));
    chunk = chunk * 10 + (chunk >> 8);
    return ((chunk & 0x000000FF000000FF) * (100 + (1000000ULL << 32)) +
            ((chunk >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32))) >>
           32;
}

// Reads `[+-]?digits` after an exponent's 'e'; nullptr when there is no such text of at most
// four digits.
const char* read_exponent(const char* at, const char* end, int& exponent) {
    const bool below = at < end && *at == '-';
    if (at < end && (*at == '-' || *at == '+')) ++at;
    const char* first = at;
    int power = 0;
    for (; at < end && is_digit(*at) && at - first < kMaxExponentDigits; ++at) power = power * 10 + (*at - '0');
    if (at == first || (at < end && is_digit(*at))) return nullptr;
    exponent = below ? -power : power;
    return at;
}

}  // namespace

const char* read_decimal_float(const char* begin, const char* end, float& value) {
    // Whole chunks only: every run of digits must end inside the chunk read.
    const bool negative = begin < end && *begin == '-';
    const char* at = begin + (negative ? 1 : 0);
    if (end - at < 8) return nullptr;
    const std::uint64_t whole_chunk = load(at);
    const int whole = leading_digits(whole_chunk);
    if (whole == 0 || whole == 8) return nullptr;
    std::uint64_t mantissa = digits_value(whole_chunk, whole);
    at += whole;
    int exponent = 0;
    if (*at == '.') {
        ++at;
        const char* fraction = at;
        // Two chunks at most: a float's shortest text has no more than nine digits.
        for (int chunk = 0;; ++chunk) {
            if (chunk == 2 || end - at < 8) return nullptr;
            const std::uint64_t digits = load(at);
            const int count = leading_digits(digits);
            if (count > 0) mantissa = mantissa * kIntegerPowersOfTen[count] + digits_value(digits, count);
            at += count;
            if (count < 8) break;
        }
        if (at == fraction) return nullptr;
        exponent = static_cast<int>(fraction - at);
        if (whole - exponent > kMaxDigits) return nullptr;
    }
    if (at < end && (*at == 'e' || *at == 'E')) {
        int power = 0;
        at = read_exponent(at + 1, end, power);
        if (at == nullptr) return nullptr;
        exponent += power;
    }
    if (mantissa > kMaxExactInteger || exponent < -kMaxExactPower || exponent > kMaxExactPower) return nullptr;
    // One correctly rounded operation on exact operands gives the double nearest the text. It
    // rounds to the float nearest the text too, unless it landed exactly halfway between two
    // floats, where the text may lie to either side.
    const double exact = static_cast<double>(mantissa);
    const double nearest = exponent < 0 ? exact / kPowersOfTen[-exponent] : exact * kPowersOfTen[exponent];
    if ((std::bit_cast<std::uint64_t>(nearest) & kDroppedBits) == kHalfOfDropped) return nullptr;
    value = static_cast<float>(negative ? -nearest : nearest);
    return at;
}

}  // namespace plumewise::core::index
