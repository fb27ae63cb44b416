#pragma once

// A fast reading of the decimal numbers an embedding is written in, for the scan that reads
// millions of them per search. It gives exactly what std::from_chars gives, or declines.

namespace plumewise::core::index {

/// Reads `-?digits(.digits)?([eE][+-]?digits)?` at `begin` as the nearest float, the way
/// std::from_chars does, when that reading is exact in a double multiply or divide (at most 19
/// digits, a value below 2^53 and a power of ten of at most 22) and cannot round twice. Returns
/// the end of the number, or nullptr when the text is not of that form: the caller then reads
/// it with std::from_chars.
const char* read_decimal_float(const char* begin, const char* end, float& value);

}  // namespace plumewise::core::index
