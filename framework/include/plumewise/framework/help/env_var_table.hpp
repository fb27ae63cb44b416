#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plumewise::framework::help {

/// The environment variables an application documents, by name in byte order, each with its
/// description; listed at the end of the top-level help.
class EnvVarTable {
public:
    using Rows = std::map<std::string, std::string, std::less<>>;

    /// Adds a row. Declaring a variable again with the same description changes nothing; a blank
    /// name or description, or another description for a known name, throws AppError.
    void add(std::string_view name, std::string_view description);

    const Rows& rows() const { return rows_; }
    bool empty() const { return rows_.empty(); }

private:
    Rows rows_;
};

}  // namespace plumewise::framework::help
