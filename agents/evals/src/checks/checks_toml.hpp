#pragma once

#include <string_view>

#include "plumewise/agents/evals/checks/checks_file.hpp"

namespace plumewise::agents::evals::checks {

/// The records of a checks file's TOML text. Throws a TOML read error on the first problem.
ChecksFile parse_checks_toml(std::string_view text);

}  // namespace plumewise::agents::evals::checks
