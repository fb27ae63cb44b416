/*
 * Holds a JSON document behind an owning pointer and copies it deeply, so two JsonValues never
 * share one. A default-constructed value is JSON null.
 */
#include "plumewise/foundation/json/json_value.hpp"

#include <utility>

#include <nlohmann/json.hpp>

namespace plumewise::foundation::json {

JsonValue::JsonValue() : value_(std::make_unique<nlohmann::json>()) {}

JsonValue::JsonValue(nlohmann::json value) : value_(std::make_unique<nlohmann::json>(std::move(value))) {}

JsonValue::JsonValue(const JsonValue& other) : value_(std::make_unique<nlohmann::json>(*other.value_)) {}

JsonValue::JsonValue(JsonValue&& other) noexcept = default;

// The copy is finished before the old document is released, so self-assignment works and a failed
// copy leaves the value as it was.
JsonValue& JsonValue::operator=(const JsonValue& other) {
    value_ = std::make_unique<nlohmann::json>(*other.value_);
    return *this;
}

// A moved-from value owns no document; assign to it before reading, comparing or copying it.
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;

JsonValue::~JsonValue() = default;

JsonValue JsonValue::object() { return nlohmann::json::object(); }

bool JsonValue::is_null() const { return value_->is_null(); }

std::string JsonValue::dump() const { return value_->dump(); }

bool operator==(const JsonValue& a, const JsonValue& b) { return *a.value_ == *b.value_; }

bool operator==(const JsonValue& a, const nlohmann::json& b) { return *a.value_ == b; }

}  // namespace plumewise::foundation::json
