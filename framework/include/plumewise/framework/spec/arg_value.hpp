#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace plumewise::framework::spec {

struct ValueType;

/// One typed argument value, as parsing or a JSON tool input produces it.
class ArgValue {
public:
    enum class Kind { Bool, String, Int, Float, Choice, List, Count };
    using List = std::vector<ArgValue>;

    static ArgValue boolean(bool value) { return ArgValue(Kind::Bool, value); }
    static ArgValue string(std::string text) { return ArgValue(Kind::String, std::move(text)); }
    static ArgValue integer(std::int64_t value) { return ArgValue(Kind::Int, value); }
    static ArgValue floating(double value) { return ArgValue(Kind::Float, value); }
    /// An allowed value of an enumeration.
    static ArgValue choice(std::string text) { return ArgValue(Kind::Choice, std::move(text)); }
    static ArgValue list(List items) { return ArgValue(Kind::List, std::move(items)); }
    /// How many times a repeated flag was given.
    static ArgValue count(std::uint32_t times) { return ArgValue(Kind::Count, times); }

    Kind kind() const { return kind_; }
    bool is(Kind kind) const { return kind_ == kind; }

    // Accessors; each requires the matching kind (text() serves String and Choice).
    bool bool_value() const { return std::get<bool>(payload_); }
    const std::string& text() const { return std::get<std::string>(payload_); }
    std::int64_t int_value() const { return std::get<std::int64_t>(payload_); }
    double float_value() const { return std::get<double>(payload_); }
    const List& items() const { return std::get<List>(payload_); }
    std::uint32_t count_value() const { return std::get<std::uint32_t>(payload_); }

    bool operator==(const ArgValue&) const = default;

private:
    using Payload = std::variant<bool, std::string, std::int64_t, double, List, std::uint32_t>;
    // The payload is built in place: moving a whole variant here trips a false warning of g++ 12.
    template <typename T>
    ArgValue(Kind kind, T&& value) : kind_(kind), payload_(std::in_place_type<std::decay_t<T>>, std::forward<T>(value)) {}

    Kind kind_;
    Payload payload_;
};

/// The text form used for shown defaults and the exported surface. A List has none: asking for
/// it is a programming error (std::logic_error).
std::string to_text(const ArgValue& value);

/// The value a JSON tool input stands for; null, objects and other kinds have none. Array
/// elements without a conversion are skipped.
std::optional<ArgValue> arg_value_from_json(const nlohmann::json& json);

/// Whether `value` is acceptable where `type` is declared.
bool fits(const ArgValue& value, const ValueType& type);

}  // namespace plumewise::framework::spec
