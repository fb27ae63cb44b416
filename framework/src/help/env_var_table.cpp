#include "plumewise/framework/help/env_var_table.hpp"

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework {

using foundation::text::is_ascii_blank;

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
    if (is_ascii_blank(name)) throw EnvVarRegistryError::empty_name();
    if (is_ascii_blank(description)) throw EnvVarRegistryError::empty_description(name);
    if (const auto known = rows_.find(name); known != rows_.end()) {
        if (known->second != description) {
            throw EnvVarRegistryError::conflicting_description(name, known->second, description);
        }
        return;
    }
    rows_.emplace(name, description);
}

}  // namespace plumewise::framework
