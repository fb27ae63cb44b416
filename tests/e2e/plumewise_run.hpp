#pragma once

#include <string>
#include <vector>

#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::e2e {

/// Runs the built plumewise with `args` in `home`'s environment, from `cwd` (the home when empty).
inline testing::ProgramResult run_plumewise(const testing::ScratchHome& home, std::vector<std::string> args,
                                            const std::filesystem::path& cwd = {}) {
    args.insert(args.begin(), PLUMEWISE_BINARY);
    return testing::run_program({.argv = std::move(args),
                                 .env = home.environment(),
                                 .cwd = cwd.empty() ? home.home() : cwd});
}

}  // namespace plumewise::e2e
