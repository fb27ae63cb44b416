#pragma once

#include <cstdint>
#include <string>

namespace plumewise::cli::output {

/// A byte count as people read it: "1023 B" below 1024, else one decimal and the largest unit up
/// to TB that keeps the value at least 1 ("1.0 KB", "1.5 KB", "1.0 MB"). Ties round as printf does.
std::string format_size(std::uint64_t bytes);

}  // namespace plumewise::cli::output
