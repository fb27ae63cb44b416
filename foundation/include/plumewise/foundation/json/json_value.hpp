#pragma once

// A JSON value that a record holds while its header names the JSON library by declaration only,
// so that the many files which include the record but never look at the value do not compile the
// whole library. Files that read or build the value include <nlohmann/json.hpp> themselves.

#include <initializer_list>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace plumewise::foundation::json {

class JsonValue {
public:
    /// JSON null.
    JsonValue();
    JsonValue(nlohmann::json value);  // NOLINT: stands where a JSON value stood
    /// Refused: a brace list here is read one level of braces deeper than where a plain JSON value
    /// stood, `{{"a", 1}}` giving ["a", 1] instead of {"a": 1}. Write nlohmann::json{...}.
    JsonValue(std::initializer_list<nlohmann::json>) = delete;
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    /// An empty JSON object, for a member whose default is one.
    static JsonValue object();

    /// A moved-from value may only be assigned or destroyed.
    const nlohmann::json& get() const { return *value_; }
    nlohmann::json& get() { return *value_; }

    bool is_null() const;
    /// The compact text, as nlohmann::json::dump() writes it.
    std::string dump() const;

    friend bool operator==(const JsonValue& a, const JsonValue& b);
    /// Also against what converts to a JSON value: `value == 4`, `value == nlohmann::json(true)`.
    friend bool operator==(const JsonValue& a, const nlohmann::json& b);

private:
    std::unique_ptr<nlohmann::json> value_;
};

}  // namespace plumewise::foundation::json
