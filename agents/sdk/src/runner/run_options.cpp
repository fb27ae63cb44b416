/*
 * Names a sandbox policy by using its enum value as a table index, so the table must keep the
 * enum's order.
 */
#include "plumewise/agents/sdk/runner/run_options.hpp"

#include <array>

namespace plumewise::agents::sdk::runner {

std::string_view sandbox_policy_name(SandboxPolicy policy) {
    static constexpr std::array<std::string_view, 3> kNames = {"read-only", "bounded-write", "unrestricted"};
    return kNames.at(static_cast<std::size_t>(policy));
}

}  // namespace plumewise::agents::sdk::runner
