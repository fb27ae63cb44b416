#pragma once

// What `project repin` reports: the text lines for people and the compact JSON record for
// scripts, both made from the re-pin plan.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/lock/repin_plan.hpp"

namespace plumewise::cli::output {

struct RepinJsonTarget {
    std::string id;      ///< the id, with "@" and the version when there is one
    std::string record;  ///< the record kind's JSON name
    std::string file;
    std::string outcome;  ///< "changed" when re-pinnable, else "blocked", written or not
    std::string current_revision;
    std::optional<std::string> target_revision;
    std::vector<std::string> changes;   ///< "digest", then "member:{id}" per member
    std::vector<std::string> retained;  ///< the reason a record is left as is
};

struct RepinJsonResult {
    std::string scope;
    std::string outcome;  ///< "blocked", "changed" or "unchanged"
    bool dry_run = false;
    std::vector<RepinJsonTarget> targets;
    std::vector<std::string> legacy_artifacts;
    std::vector<std::string> diagnostics;
};

/// How a plan is reported: its scope and whether the run only checked.
struct RepinReport {
    const core::lock::RepinPlan& plan;
    bool global = false;
    bool check = false;
};

RepinJsonResult repin_json_result(const RepinReport& report);

/// The compact text, members in declaration order. Throws nlohmann::json's errors.
std::string render_repin_result(const RepinJsonResult& result);

/// Prints the result as one line; a rendering failure is CliError Config "Failed to serialize
/// repin result: {error}".
void print_repin_result(const RepinJsonResult& result);

/// Prints the text report: what was or can be re-pinned, what is left as is, the legacy
/// artifacts, the hint to run without --check, or that nothing was found.
void print_repin_report(const RepinReport& report);

/// The digests still in the legacy form after the run: the re-pinnable ones when nothing was
/// written, the ones left as is and the legacy artifacts.
std::size_t remaining_legacy_count(const core::lock::RepinPlan& plan);

}  // namespace plumewise::cli::output
