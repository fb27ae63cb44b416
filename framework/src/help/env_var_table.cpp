#include "plumewise/framework/help/env_var_table.hpp"

#include <algorithm>

namespace plumewise::framework {

namespace {

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

EnvVarRegistryError EnvVarRegistryError::empty_name() {
    return {Kind::EmptyName, "environment variable name must not be empty"};
}

EnvVarRegistryError EnvVarRegistryError::empty_description(std::string_view name) {
    return {Kind::EmptyDescription, "environment variable '" + std::string(name) + "' must have a description"};
}

EnvVarRegistryError EnvVarRegistryError::conflicting_description(std::string_view name, std::string_view existing,
                                                                 std::string_view incoming) {
    return {Kind::ConflictingDescription, "environment variable '" + std::string(name) +
                                              "' has conflicting descriptions: '" + std::string(existing) + "' and '" +
                                              std::string(incoming) + "'"};
}

void EnvVarTable::add(std::string_view name, std::string_view description) {
    if (is_blank(name)) throw EnvVarRegistryError::empty_name();
    if (is_blank(description)) throw EnvVarRegistryError::empty_description(name);
    if (const auto known = rows_.find(name); known != rows_.end()) {
        if (known->second != description) {
            throw EnvVarRegistryError::conflicting_description(name, known->second, description);
        }
        return;
    }
    rows_.emplace(name, description);
}

}  // namespace plumewise::framework
