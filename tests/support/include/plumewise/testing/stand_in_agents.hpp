#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::testing {

/// Copies of the stand-in agent program (tests/support/tools/fake_agent_main.cpp) under agent
/// program names in a scratch bin folder, and the folder of the scenarios that script them.
class StandInAgents {
public:
    /// Every name a run launches or the probe tries.
    static const std::vector<std::string>& all_names();

    /// The stand-in under each of `names`.
    explicit StandInAgents(const std::vector<std::string>& names = all_names());

    const std::filesystem::path& bin() const { return bin_; }
    /// The scenario of the copy called `name` ("default" for every copy without its own).
    void scenario(std::string_view name, const std::string& text) const;
    /// A path in the scratch space's records folder, for a scenario's `record` folder or a pid file.
    std::filesystem::path record_folder(std::string_view name) const;
    /// The value of FAKE_AGENT_SCENARIO for the copies.
    std::string scenario_variable() const { return scenarios_.string(); }

private:
    ScratchDir dir_;
    std::filesystem::path bin_;
    std::filesystem::path scenarios_;
};

}  // namespace plumewise::testing
