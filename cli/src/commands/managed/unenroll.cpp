// `managed unenroll`. Its two refusals (settings that require managed state, an apply running)
// are configuration errors, exit status 2, like the other refusals of the managed commands.

#include <nlohmann/json.hpp>

#include "commands/managed/declarations.hpp"
#include "commands/managed/managed_environment.hpp"
#include "plumewise/agents/sdk/hooks/managed_hooks.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/managed/managed_unenroll.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::cli::managed {

namespace fs = std::filesystem;
namespace mm = core::managed;
using Json = nlohmann::json;

namespace {

// Builds the report as separate lines and joins them with newlines, so the text has no trailing
// newline of its own. The first line stands even when every list is empty; a run that removed only
// the timer gives two lines.
std::string unenroll_text(const mm::UnenrollResult& result) {
    std::vector<std::string> lines{"Unenrolled this user."};
    for (const fs::path& path : result.removed) lines.push_back("  removed     " + path.string());
    for (const mm::QuarantineRecord& record : result.quarantined) {
        lines.push_back("  quarantined " + record.former_path.string() + " -> " + record.content_path.string());
    }
    if (result.removed_settings) lines.push_back("  removed     " + result.removed_settings->string());
    for (const std::string& key : result.removed_hooks) lines.push_back("  removed     the " + key + " session hook");
    if (result.removed_timer) lines.emplace_back("  removed     the timer");
    for (const std::string& warning : result.warnings) lines.push_back("  warning     " + warning);
    return foundation::text::join(lines, "\n");
}

// Carries the same facts as unenroll_text, but every key is present whatever happened: empty lists
// become empty arrays, and settings that were not removed become null. A reader can therefore
// index the document without testing for keys.
std::string unenroll_json(const mm::UnenrollResult& result) {
    Json quarantined = Json::array();
    for (const mm::QuarantineRecord& record : result.quarantined) {
        quarantined.push_back({{"former_path", record.former_path.string()}, {"path", record.content_path.string()}});
    }
    Json removed = Json::array();
    for (const fs::path& path : result.removed) removed.push_back(path.string());
    const Json document = {
        {"quarantined", quarantined},
        {"removed", removed},
        {"removed_hooks", result.removed_hooks},
        {"removed_settings", result.removed_settings ? Json(result.removed_settings->string()) : Json(nullptr)},
        {"removed_timer", result.removed_timer},
        {"warnings", result.warnings},
    };
    // Paths and warnings may hold bytes that are not UTF-8, on which the default strict handler
    // makes dump throw. By now the unenrolment has been carried out, so bad bytes are replaced
    // with U+FFFD and the result is still reported.
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// Takes the directories, settings and timer from one ManagedEnvironment, so they all describe the
// same reading of the process. Of the options only json is used here, and it changes the
// rendering, not what is removed.
void managed_unenroll_command(const ManagedArgs& options) {
    const ManagedEnvironment environment = ManagedEnvironment::from_process();
    const mm::UnenrollInput input{.data_dir = environment.data_dir,
                                  .now = core::time::utc_now(),
                                  .required_by_system = environment.settings.required_by_system,
                                  .user_settings_path = environment.user_settings_path,
                                  .home = environment.home,
                                  .session_hooks = agents::sdk::hooks::managed_session_hook_services(),
                                  .timer = environment.timer};
    // Runs to its end before anything is printed, so an exception from it leaves no partial report
    // on the output.
    const mm::UnenrollResult result = mm::unenroll_managed_user(input);
    output::print_line(options.json ? unenroll_json(result) : unenroll_text(result));
}

}  // namespace plumewise::cli::managed
