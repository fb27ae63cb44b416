#pragma once

// The JSON body reader of every route that takes a body. It refuses, in plain text and before the
// route's own code runs, a body without a JSON content type (415), one above the size cap (413),
// malformed JSON (400), and duplicate members, wrong types, missing members and integers out of
// range (422); unknown members are ignored. Requiring the JSON content type also keeps plain
// cross-site form posts away from these routes.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/api/api_error.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::framework::api {

inline constexpr std::size_t kJsonBodyCap = 2 * 1024 * 1024;

struct JsonBodyRules {
    /// A `null` body reads as an empty object (every member at its default).
    bool allow_null = false;
    /// Non-empty: a JSON array is read as these members in this order.
    std::vector<std::string> array_members;
    std::size_t cap = kJsonBodyCap;
};

/// The body of `request` as JSON under `rules`. Throws ApiError refusals.
nlohmann::json parse_json_body(const Request& request, const JsonBodyRules& rules = {});

/// Whether a Content-Type value names JSON: application/json or application/...+json.
bool is_json_content_type(std::string_view content_type);

/// Typed members of a body object; every refusal is an ApiError refusal 422.
class JsonFields {
public:
    explicit JsonFields(const nlohmann::json& object) : object_(object) {}

    template <typename T>
    T required(std::string_view name) const {
        const nlohmann::json* value = find(name);
        if (value == nullptr) refuse("missing field `" + std::string(name) + "`");
        return convert<T>(name, *value);
    }

    /// None when the member is missing or null.
    template <typename T>
    std::optional<T> optional(std::string_view name) const {
        const nlohmann::json* value = find(name);
        if (value == nullptr || value->is_null()) return std::nullopt;
        return convert<T>(name, *value);
    }

    /// None when the member is missing; a null member is refused as the wrong type.
    template <typename T>
    std::optional<T> present(std::string_view name) const {
        const nlohmann::json* value = find(name);
        if (value == nullptr) return std::nullopt;
        return convert<T>(name, *value);
    }

private:
    const nlohmann::json* find(std::string_view name) const;
    [[noreturn]] static void refuse(const std::string& detail);
    [[noreturn]] static void wrong_type(std::string_view name, std::string_view expected);

    template <typename T>
    static T convert(std::string_view name, const nlohmann::json& value) {
        if constexpr (std::is_same_v<T, nlohmann::json>) {
            return value;
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!value.is_string()) wrong_type(name, "a string");
            return value.get<std::string>();
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!value.is_boolean()) wrong_type(name, "a boolean");
            return value.get<bool>();
        } else if constexpr (std::is_integral_v<T>) {
            return integer<T>(name, value);
        } else if constexpr (std::is_floating_point_v<T>) {
            if (!value.is_number()) wrong_type(name, "a number");
            return value.get<T>();
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            if (!value.is_array()) wrong_type(name, "a list of strings");
            std::vector<std::string> items;
            for (const nlohmann::json& item : value) {
                if (!item.is_string()) wrong_type(name, "a list of strings");
                items.push_back(item.get<std::string>());
            }
            return items;
        } else {
            static_assert(sizeof(T) == 0, "no JSON body conversion for this type");
        }
    }

    template <typename T>
    static T integer(std::string_view name, const nlohmann::json& value) {
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) out_of_range(name);
            return static_cast<T>(number);
        }
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (number < 0) out_of_range(name);
            } else {
                if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max()) out_of_range(name);
            }
            return static_cast<T>(number);
        }
        wrong_type(name, "an integer");
    }

    [[noreturn]] static void out_of_range(std::string_view name);

    const nlohmann::json& object_;
};

/// A route handler that receives its body already read and decoded: `decode` turns the members
/// into the route's record (refusing through JsonFields), and `handler` runs only for a body that
/// passed. Refusals answer in plain text.
template <typename Record>
Handler json_body_route(JsonBodyRules rules, std::function<Record(const JsonFields&)> decode,
                        std::function<Response(Request&, Record)> handler) {
    return [rules = std::move(rules), decode = std::move(decode), handler = std::move(handler)](Request& request) {
        std::optional<Record> record;
        try {
            const nlohmann::json body = parse_json_body(request, rules);
            record.emplace(decode(JsonFields(body)));
        } catch (const ApiError& rejection) {
            return rejection.response();
        }
        return handler(request, std::move(*record));
    };
}

}  // namespace plumewise::framework::api
