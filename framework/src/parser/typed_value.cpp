/*
 * Turns the text of one argument into a typed value, with the declared type choosing the reader.
 * Text that does not fit comes back as an E004 validation error in the same result type, not as an
 * exception. The number readers must consume the whole text, so trailing characters or spaces make
 * it invalid. Limits such as minimum and maximum are not looked at here.
 */
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

#include "plumewise/framework/parser/validation.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::framework::parser {

namespace {

// The raw text also goes into `detail`, so a caller can get at it without taking the message
// apart.
command::FrameworkError invalid_value(std::string_view text, std::string message, std::string hint) {
    return command::FrameworkError{.message = std::move(message),
                                   .hint = std::move(hint),
                                   .detail = std::string(text),
                                   .code = "E004",
                                   .category = command::ErrorCategory::Validation};
}

// For text "x", name "port" and word "integer" the message reads "invalid value 'x' for 'port';
// expected integer".
command::FrameworkError expected(std::string_view text, std::string_view name, std::string_view word) {
    return invalid_value(text,
                         "invalid value '" + std::string(text) + "' for '" + std::string(name) + "'; expected " +
                             std::string(word),
                         "Provide a valid " + std::string(word) + " value for --" + std::string(name));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign and decimal digits only.
std::optional<std::int64_t> read_int(std::string_view text) {
    const bool plus = text.starts_with('+');
    std::string_view number = plus ? text.substr(1) : text;  // from_chars reads a '-' but no '+'
    // A '-' is stripped only when no '+' came before it, so "+-5" leaves "-5" as the digits and
    // fails the check below.
    std::string_view digits = !plus && number.starts_with('-') ? number.substr(1) : number;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Digits alone do not guarantee a fit: 9223372036854775808 is one above the largest 64-bit
    // value, so from_chars reports a range error and the text is refused.
    if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// Decimal notation with an optional sign and exponent, or the words for infinity and NaN; a
// number too large or too small for a double reads as infinity or zero.
std::optional<double> read_float(std::string_view text) {
    const bool plus = text.starts_with('+');
    std::string_view number = plus ? text.substr(1) : text;
    // Without this check "+-1" would be read as -1, because from_chars accepts the '-' left after
    // the '+' is removed.
    if (number.empty() || (plus && (number[0] == '+' || number[0] == '-'))) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Comes before the range check because from_chars also reports where the number ended when it
    // is out of range; "1e999x" is therefore refused, not read as infinity.
    if (end != number.data() + number.size()) return std::nullopt;
    // from_chars leaves `value` untouched on a range error, so strtod supplies the result:
    // infinity for "1e999", zero or a tiny number for "1e-999". The copy gives strtod the
    // terminating null that a string_view may lack.
    if (error == std::errc::result_out_of_range) return std::strtod(std::string(number).c_str(), nullptr);
    if (error != std::errc{}) return std::nullopt;
    return value;
}

}  // namespace

TypedValueResult parse_typed_value(std::string_view text, const spec::ValueType& type, std::string_view name) {
    switch (type.kind) {
        case spec::ValueType::Kind::String:
            return spec::ArgValue::string(std::string(text));
        case spec::ValueType::Kind::Bool:
            // The accepted spellings are exact, so "True" and "yes" are errors.
            if (text == "true" || text == "1") return spec::ArgValue::boolean(true);
            if (text == "false" || text == "0") return spec::ArgValue::boolean(false);
            return expected(text, name, "bool");
        case spec::ValueType::Kind::Int:
            if (auto value = read_int(text)) return spec::ArgValue::integer(*value);
            return expected(text, name, "integer");
        case spec::ValueType::Kind::Float:
            if (auto value = read_float(text)) return spec::ArgValue::floating(*value);
            return expected(text, name, "float");
        case spec::ValueType::Kind::Enum: {
            // The choice must equal an allowed value in full, including case; the error lists the
            // allowed values in their declared order.
            if (std::find(type.allowed.begin(), type.allowed.end(), text) != type.allowed.end())
                return spec::ArgValue::choice(std::string(text));
            const std::string values = foundation::text::join(type.allowed, ", ");
            return invalid_value(text,
                                 "invalid value '" + std::string(text) + "' for '" + std::string(name) +
                                     "'; expected one of: " + values,
                                 "Allowed values: " + values);
        }
    }
    // Reached only when `kind` holds none of the values handled above; the text is then kept as a
    // string.
    return spec::ArgValue::string(std::string(text));
}

}  // namespace plumewise::framework::parser
