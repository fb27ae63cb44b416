#include "commands/managed/declarations.hpp"
#include "commands/managed/managed_environment.hpp"
#include "commands/managed/managed_status_view.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::managed {

// Only reads: no lock, no fetch, no credential command. It succeeds whatever the last apply did.
void managed_status_command(const ManagedArgs& options) {
    const ManagedEnvironment environment = ManagedEnvironment::from_process();
    const core::managed::ManagedStatus status =
        core::managed::managed_status_record(environment.data_dir, environment.settings, core::time::utc_now());
    if (options.json && options.report) return output::print_line(status_report_json(status));
    output::print_line(options.json ? status_json(status) : status_text(status, options.report));
}

}  // namespace plumewise::cli::managed
