#pragma once

#include <string_view>
#include <system_error>

namespace plumewise::framework::self_install {

/// The current user's hive of the Windows registry, as far as the install needs it. An
/// interface, so that every Windows rule runs against an in-memory registry on any build.
class Registry {
public:
    virtual ~Registry() = default;

    /// Sets the string value `name` of the existing key `key` (a path below HKEY_CURRENT_USER);
    /// a missing key is an error, never created.
    virtual std::error_code set_string(std::string_view key, std::string_view name, std::string_view text) = 0;
};

}  // namespace plumewise::framework::self_install
