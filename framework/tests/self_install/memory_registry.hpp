/*
 * Implements the registry and the environment broadcast in memory, so that code which edits the
 * Windows registry can be tested without one. Values sit in nested maps by key path and value
 * name, and a set flag makes one kind of operation return an error before it changes anything.
 * set_value logs its successes in `writes`, and the broadcast counter records the length of that
 * log, which lets a test see whether a broadcast came after the write.
 */
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "plumewise/framework/self_install/windows_registry.hpp"

namespace plumewise::framework::self_install::test {

/// The Apps & Features key of an install of plumewise.
inline constexpr const char* kApps = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\plumewise";

// A registry in memory whose operations can be made to fail one kind at a time.
class MemoryRegistry : public Registry {
public:
    struct Value {
        std::uint32_t type = kRegSz;
        std::vector<std::uint8_t> data;
    };

    // Text goes to `strings`, apart from the typed bytes in `keys`: query_value does not see it
    // and `writes` does not grow. The key must already exist.
    std::error_code set_string(std::string_view key, std::string_view name, std::string_view text) override {
        if (fail) return std::make_error_code(std::errc::permission_denied);
        const auto found = keys.find(std::string(key));
        if (found == keys.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
        strings[found->first][std::string(name)] = std::string(text);
        return {};
    }
    std::error_code create_key(std::string_view key) override {
        if (fail_create) return std::make_error_code(std::errc::permission_denied);
        // operator[] adds an empty key if there is none and leaves the values of an existing one
        // alone.
        keys[std::string(key)];
        return {};
    }
    RegistryValueQuery query_value(std::string_view key, std::string_view name,
                                   std::span<std::uint8_t> buffer) override {
        // Noted before any check, so failed and missing queries leave an entry too.
        buffer_sizes.push_back(buffer.size());
        if (fail_query) return {.error = std::make_error_code(std::errc::io_error)};
        const auto found = keys.find(std::string(key));
        if (found == keys.end()) return {.error = std::make_error_code(std::errc::no_such_file_or_directory)};
        const auto value = found->second.find(std::string(name));
        // An absent value is a status, while an absent key is an error.
        if (value == found->second.end()) return {.status = RegistryValueQuery::Status::Missing};
        const Value& v = value->second;
        // A buffer that is too small gets no data, only the size needed: 3022 stored bytes against
        // 2048 give MoreData with size 3022, and the caller has to ask again.
        if (v.data.size() > buffer.size()) {
            return {.status = RegistryValueQuery::Status::MoreData, .type = v.type, .size = v.data.size()};
        }
        std::copy(v.data.begin(), v.data.end(), buffer.begin());
        return {.status = RegistryValueQuery::Status::Ok, .type = v.type, .size = v.data.size()};
    }
    std::error_code set_value(std::string_view key, std::string_view name, std::uint32_t type,
                              std::span<const std::uint8_t> data) override {
        if (fail_set) return std::make_error_code(std::errc::permission_denied);
        const auto found = keys.find(std::string(key));
        if (found == keys.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
        found->second[std::string(name)] = {type, std::vector<std::uint8_t>(data.begin(), data.end())};
        // Logged after the value is stored, so refused writes do not count.
        writes.push_back(std::string(name));
        return {};
    }

    std::error_code delete_tree(std::string_view key) override {
        if (fail_delete) return std::make_error_code(std::errc::permission_denied);
        // The trailing backslash limits the match to subkeys: deleting `A\B` also takes `A\B\C`
        // but leaves `A\BC`.
        const std::string prefix = std::string(key) + "\\";
        const bool found = keys.erase(std::string(key)) > 0;
        strings.erase(std::string(key));
        std::erase_if(keys, [&](const auto& entry) { return entry.first.starts_with(prefix); });
        return found ? std::error_code{} : std::make_error_code(std::errc::no_such_file_or_directory);
    }

    // Lookups are case-sensitive, unlike the Windows registry, so tests must spell a key the same
    // way throughout.
    std::map<std::string, std::map<std::string, Value>> keys;
    std::map<std::string, std::map<std::string, std::string>> strings;
    std::vector<std::string> writes;
    std::vector<std::size_t> buffer_sizes;
    // Affects set_string alone; the flags below cover the other operations.
    bool fail = false;
    bool fail_create = false;
    bool fail_query = false;
    bool fail_set = false;
    bool fail_delete = false;
};

// Counts the broadcasts and notes how many writes came before each.
class CountingBroadcast : public EnvironmentBroadcast {
public:
    // Keeps a pointer, so the registry must outlive this object.
    explicit CountingBroadcast(const MemoryRegistry& registry) : registry_(&registry) {}
    void environment_changed() override { writes_before.push_back(registry_->writes.size()); }
    std::vector<std::size_t> writes_before;

private:
    const MemoryRegistry* registry_;
};

}  // namespace plumewise::framework::self_install::test
