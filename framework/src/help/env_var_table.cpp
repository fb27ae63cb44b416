/*
 * Collects environment variables by name with one description each, refusing blank texts.
 */
#include "plumewise/framework/help/env_var_table.hpp"

#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::help {

using foundation::text::is_ascii_blank;

void EnvVarTable::add(std::string_view name, std::string_view description) {
    if (is_ascii_blank(name)) throw command::AppError::env_var_empty_name();
    if (is_ascii_blank(description)) throw command::AppError::env_var_empty_description(name);
    // Adding the same pair twice changes nothing, so several commands can declare one variable. A
    // different description throws and leaves the first in place.
    if (const auto known = rows_.find(name); known != rows_.end()) {
        if (known->second != description) {
            throw command::AppError::env_var_conflict(name, known->second, description);
        }
        return;
    }
    rows_.emplace(name, description);
}

}  // namespace plumewise::framework::help
