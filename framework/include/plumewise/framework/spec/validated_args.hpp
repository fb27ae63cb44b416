#pragma once

#include <map>
#include <string>
#include <string_view>

#include "plumewise/framework/spec/arg_value.hpp"

namespace plumewise::framework::spec {

/// The typed values of one invocation, by argument name; what a handler receives.
class ValidatedArgs {
public:
    using Map = std::map<std::string, ArgValue, std::less<>>;

    /// The value under `name`, or null.
    const ArgValue* get(std::string_view name) const;
    bool contains(std::string_view name) const { return values_.find(name) != values_.end(); }

    /// True only for the Bool value true.
    bool get_flag(std::string_view name) const;
    /// True when the value is a String or Choice that reads exactly "json".
    bool format_is_json(std::string_view name) const;

    /// Stores `value` under `name`, replacing what was there.
    void set(std::string name, ArgValue value) { values_.insert_or_assign(std::move(name), std::move(value)); }
    /// Removes the value under `name`, if any.
    void erase(std::string_view name) {
        if (const auto found = values_.find(name); found != values_.end()) values_.erase(found);
    }

    bool empty() const { return values_.empty(); }
    std::size_t size() const { return values_.size(); }
    Map::const_iterator begin() const { return values_.begin(); }
    Map::const_iterator end() const { return values_.end(); }

    bool operator==(const ValidatedArgs&) const = default;

private:
    Map values_;
};

}  // namespace plumewise::framework::spec
