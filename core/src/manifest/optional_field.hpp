#pragma once

#include <optional>
#include <string>

#include "plumewise/core/toml/value.hpp"

namespace plumewise::core::manifest {

/// Sets `key` to `write(*field)` when the field holds a value; absent fields produce no key.
template <class T, class Write>
void set_written_if(toml::Table& table, std::string key, const std::optional<T>& field, Write write) {
    if (field) table.set(std::move(key), write(*field));
}

}  // namespace plumewise::core::manifest
