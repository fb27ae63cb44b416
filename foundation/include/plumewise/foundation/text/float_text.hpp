#pragma once

#include <string>

namespace plumewise::foundation::text {

/// The shortest decimal text that reads back as the same 32-bit float ("0.88", "1", "1e-05"),
/// "inf", "-inf" or "nan" for values that are not finite. JSON writers check finiteness first.
std::string shortest_float_text(float value);

/// The double nearest to the float's shortest decimal text, so that a JSON writer that prints
/// doubles shows 0.88 for the float 0.88 rather than 0.8799999952316284. Values that are not
/// finite are returned as they are.
double shortest_float_double(float value);

}  // namespace plumewise::foundation::text
