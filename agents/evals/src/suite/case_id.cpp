/*
 * Tests whether a case id can serve as the name of its own folder inside a run folder.
 */
#include "plumewise/agents/evals/suite/case_id.hpp"

namespace plumewise::agents::evals::suite {

bool is_plain_folder_name(std::string_view id) {
    // The length 3 is given because the literal contains a NUL, where it would otherwise end.
    return !id.empty() && id != "." && id != ".." &&
           id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool names_run_folder_file(std::string_view id) { return id == "summary.json" || id == "workspaces"; }

}  // namespace plumewise::agents::evals::suite
