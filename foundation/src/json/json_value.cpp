#include "plumewise/foundation/json/json_value.hpp"

#include <utility>

#include <nlohmann/json.hpp>

namespace plumewise::foundation::json {

JsonValue::JsonValue() : value_(std::make_unique<nlohmann::json>()) {}

JsonValue::JsonValue(nlohmann::json value) : value_(std::make_unique<nlohmann::json>(std::move(value))) {}

JsonValue::JsonValue(const JsonValue& other) : value_(std::make_unique<nlohmann::json>(*other.value_)) {}

JsonValue::JsonValue(JsonValue&& other) noexcept = default;

JsonValue& JsonValue::operator=(const JsonValue& other) {
    value_ = std::make_unique<nlohmann::json>(*other.value_);
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;

JsonValue::~JsonValue() = default;

bool operator==(const JsonValue& a, const JsonValue& b) { return *a.value_ == *b.value_; }

}  // namespace plumewise::foundation::json
