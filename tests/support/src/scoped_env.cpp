/*
 * Sets or unsets an environment variable for an object's lifetime, then restores its earlier
 * state.
 */
#include "plumewise/testing/scoped_env.hpp"

#include <cstdlib>
#include <utility>

namespace plumewise::testing {
namespace {

void set_or_unset(const std::string& name, const std::optional<std::string>& value) {
    value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // Copied before the change, because setenv may invalidate the text getenv points to.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    set_or_unset(name_, value);
}

ScopedEnv::~ScopedEnv() { set_or_unset(name_, previous_); }

}  // namespace plumewise::testing
