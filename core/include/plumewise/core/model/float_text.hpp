#pragma once

#include <string>

namespace plumewise::core {

/// The shortest decimal text that reads back as the same 32-bit float ("0.88", "1", "1e-05"),
/// "inf", "-inf" or "nan" for values that are not finite. JSON writers check finiteness first.
std::string shortest_float_text(float value);

}  // namespace plumewise::core
