/*
 * Fills a scratch folder with copies of one fake agent program, each under the name of an agent it
 * stands in for. Scenario texts and records lie in sibling folders of bin, filed by name.
 */
#include "plumewise/testing/stand_in_agents.hpp"

#include "plumewise/testing/program_run.hpp"

namespace plumewise::testing {

const std::vector<std::string>& StandInAgents::all_names() {
    static const std::vector<std::string> names = {"claude", "codex", "gemini", "opencode", "opencode-desktop",
                                                   "agent", "cursor-agent", "pi"};
    return names;
}

StandInAgents::StandInAgents(const std::vector<std::string>& names)
    : bin_(dir_.path() / "bin"), scenarios_(dir_.path() / "scenarios") {
    std::filesystem::create_directories(bin_);
    std::filesystem::create_directories(scenarios_);
    std::filesystem::create_directories(dir_.path() / "records");
    const std::filesystem::path program = built_program("fake_agent");
    // copy_file refuses to overwrite, so a name listed twice throws.
    for (const std::string& name : names) std::filesystem::copy_file(program, bin_ / name);
}

void StandInAgents::scenario(std::string_view name, const std::string& text) const {
    // write() takes a path relative to the scratch folder, hence only the last part of scenarios_.
    dir_.write(scenarios_.filename() / name, text);
}

std::filesystem::path StandInAgents::record_folder(std::string_view name) const {
    return dir_.path() / "records" / name;
}

}  // namespace plumewise::testing
