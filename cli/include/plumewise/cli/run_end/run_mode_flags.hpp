#pragma once

namespace plumewise::cli::run_end {

/// What the raw command line says about the run, decided once before it starts.
struct RunModeFlags {
    bool json_mode = false;          ///< `--json`, `--format=json` or `--format json`: one JSON document
    bool lifecycle_command = false;  ///< a lifecycle command with `--json`
    bool global_scope = false;       ///< `--global`
    bool dry_run = false;            ///< `--dry-run` or `--check`

    bool operator==(const RunModeFlags&) const = default;
};

}  // namespace plumewise::cli::run_end
