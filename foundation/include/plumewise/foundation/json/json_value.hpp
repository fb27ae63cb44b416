#pragma once

// A JSON value that a record holds while its header names the JSON library by declaration only,
// so that the many files which include the record but never look at the value do not compile the
// whole library. Files that read or build the value include <nlohmann/json.hpp> themselves.

#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace plumewise::foundation::json {

class JsonValue {
public:
    /// JSON null.
    JsonValue();
    JsonValue(nlohmann::json value);  // NOLINT: stands where a JSON value stood
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    /// A moved-from value may only be assigned or destroyed.
    const nlohmann::json& get() const { return *value_; }
    nlohmann::json& get() { return *value_; }

    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    std::unique_ptr<nlohmann::json> value_;
};

}  // namespace plumewise::foundation::json
