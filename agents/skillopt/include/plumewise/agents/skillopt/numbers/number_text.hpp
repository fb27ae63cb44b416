#pragma once

#include <string>

namespace plumewise::agents::skillopt::numbers {

/// `value` in plain decimal notation, the shortest form that reads back the same value, an
/// integral value without a fractional part (2, -0.5, 1e21 written out); "NaN", "inf", "-inf".
std::string shortest_decimal(double value);

}  // namespace plumewise::agents::skillopt::numbers
