#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <system_error>

namespace plumewise::framework::self_install {

/// Registry value types, as the system numbers them.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegDword = 4;
/// The highest type the system defines (REG_QWORD); a value of a higher one is unreadable.
inline constexpr std::uint32_t kRegLastDefinedType = 11;

/// What a query of one value found.
struct RegistryValueQuery {
    enum class Status {
        Ok,        ///< `size` bytes of the value are in the buffer
        MoreData,  ///< the value needs `size` bytes; nothing was copied
        Missing,   ///< no value of that name
        Failed,    ///< `error` says why
    };
    Status status = Status::Failed;
    std::uint32_t type = 0;
    std::size_t size = 0;
    std::error_code error;
};

/// The current user's hive of the Windows registry, as far as the install needs it. An
/// interface, so that every Windows rule runs against an in-memory registry on any build.
class Registry {
public:
    virtual ~Registry() = default;

    /// Sets the string value `name` of the existing key `key` (a path below HKEY_CURRENT_USER);
    /// a missing key is an error, never created.
    virtual std::error_code set_string(std::string_view key, std::string_view name, std::string_view text) = 0;
    /// Opens `key`, creating it (and its parents) when missing, non-volatile with full access.
    virtual std::error_code create_key(std::string_view key) = 0;
    /// Copies the value `name` of `key` into `buffer` when it fits.
    virtual RegistryValueQuery query_value(std::string_view key, std::string_view name,
                                           std::span<std::uint8_t> buffer) = 0;
    /// Sets the value `name` of the existing key `key` to `data` of `type`, whatever it was before.
    virtual std::error_code set_value(std::string_view key, std::string_view name, std::uint32_t type,
                                      std::span<const std::uint8_t> data) = 0;
    /// Deletes `key` with everything below it; std::errc::no_such_file_or_directory when it is
    /// not there.
    virtual std::error_code delete_tree(std::string_view key) = 0;
};

/// Tells running programs that the user environment changed (WM_SETTINGCHANGE "Environment" to
/// every top-level window, waiting at most 5 s for each and skipping hung ones).
class EnvironmentBroadcast {
public:
    virtual ~EnvironmentBroadcast() = default;
    virtual void environment_changed() = 0;
};

}  // namespace plumewise::framework::self_install
