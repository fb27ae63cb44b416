#pragma once

#include <string>

namespace plumewise::framework::spec {

/// The shortest decimal text that reads back to `value`, never with an exponent: 5, 0.1, 1e20
/// as 100000000000000000000.
std::string format_float(double value);

}  // namespace plumewise::framework::spec
