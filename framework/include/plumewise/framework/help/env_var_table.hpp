#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::framework {

/// A refused row of the environment-variable table.
class EnvVarRegistryError : public std::runtime_error {
public:
    enum class Kind { EmptyName, EmptyDescription, ConflictingDescription };

    static EnvVarRegistryError empty_name();
    static EnvVarRegistryError empty_description(std::string_view name);
    static EnvVarRegistryError conflicting_description(std::string_view name, std::string_view existing,
                                                       std::string_view incoming);

    Kind kind() const noexcept { return kind_; }

private:
    EnvVarRegistryError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

/// The environment variables an application documents, by name in byte order, each with its
/// description; listed at the end of the top-level help.
class EnvVarTable {
public:
    using Rows = std::map<std::string, std::string, std::less<>>;

    /// Adds a row. Declaring a variable again with the same description changes nothing; a blank
    /// name or description, or another description for a known name, throws EnvVarRegistryError.
    void add(std::string_view name, std::string_view description);

    const Rows& rows() const { return rows_; }
    bool empty() const { return rows_.empty(); }

private:
    Rows rows_;
};

}  // namespace plumewise::framework
