#pragma once

#include <optional>
#include <string>

namespace plumewise::testing {

/// Sets (or, with none, removes) one environment variable of this process while alive, then puts
/// the old value back.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace plumewise::testing
