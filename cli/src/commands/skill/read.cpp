/*
 * Shows one installed skill: its SKILL.md text, its dependency tree, or its metadata, optionally
 * with the facts recorded in a lock. The command opens the service, checks the option combinations
 * and then takes exactly one of these paths, each of which looks the skill up by its identifier.
 * With --locked the version, origin and dependencies of the looked-up copy are overwritten from
 * the global or the project lock before it is rendered. Errors from the core are mostly caught
 * close to the call and rethrown as CLI errors that name the step that failed.
 */
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "commands/skill/declarations.hpp"
#include "commands/skill/read_output.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/console.hpp"
#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/manifest/project_location.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/read_text_file.hpp"

namespace plumewise::cli::skill {

namespace {

namespace fs = std::filesystem;
using core::model::SkillDefinition;

// The largest SKILL.md that is printed.
constexpr std::uintmax_t kMaxSkillMdBytes = 512000;

// Runs before any lookup, so a wrong combination is reported even for a skill that is not
// installed.
void check_read_options(const SkillReadOptions& options) {
    if (options.skill_id.find('@') != std::string::npos) {
        throw json_boundary::CliError::validation(
            "read accepts an installed canonical ID without @version; use 'plumewise repo versions ID' to discover "
            "repository versions");
    }
    // The first match wins: --locked with --json and no --meta is reported for --locked.
    if (options.locked && !options.meta) throw json_boundary::CliError::validation("--meta is required when using --locked with read");
    if (options.format && !options.meta) throw json_boundary::CliError::validation("--meta is required when using --format with read");
    if (options.json && !options.meta) throw json_boundary::CliError::validation("--meta is required when using --json with read");
}

SkillDefinition lookup_installed_skill(const std::string& text, const core::service::PlumewiseService& service,
                                       bool global) {
    // Optional so that it can be declared outside the try block. Only the validation is guarded;
    // an error from get_skill below is not mistaken for a malformed identifier.
    std::optional<core::model::SkillId> id;
    try {
        id = core::model::validate_skill_id(text);
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::validation("Invalid skill ID '" + text + "': " + error.detail() +
                                                  ". Expected 'name' or 'scope/name'.");
    }
    std::optional<SkillDefinition> skill = service.skill_manager()->get_skill(*id);
    if (skill) return std::move(*skill);
    // The message carries the storage path that was searched and whether it was the global or the
    // project one, along with commands to try next.
    throw json_boundary::CliError::skill_not_found(core::SkillNotFoundMessage{
        .skill_id = text,
        .searched_paths = {{service.config().storage_path, global ? "global" : "project"}},
        .suggestions = {"plumewise skill add <skill-id> --repository <name>",
                        "plumewise skill list                    # See available skills"}});
}

json_boundary::CliError too_large(const std::string& id, std::uintmax_t bytes) {
    return json_boundary::CliError::validation("Skill '" + id + "' documentation is " + std::to_string(bytes) +
                                               " bytes and exceeds maximum SKILL.md size of " + std::to_string(kMaxSkillMdBytes) +
                                               " bytes");
}

// The cap holds however the file behaves: one that grows after its size was taken, or a link to
// a device that reports no size, is refused by the capped read with the least size it can have.
std::string skill_md_text(const std::string& id, const fs::path& path) {
    core::model::CappedRead read;
    try {
        // A file of exactly 512000 bytes is meant to pass; the cap is the largest size still
        // allowed.
        read = core::model::read_file_within(path, kMaxSkillMdBytes);
    } catch (const fs::filesystem_error& error) {
        // filesystem_error derives from system_error, so it must be caught first, or the handler
        // below would take it and report a failed read as a failed inspection.
        throw json_boundary::CliError::config("Failed to read SKILL.md for '" + id + "': " + path.string() + ": " +
                                              error.code().message());
    } catch (const std::system_error& failure) {
        throw json_boundary::CliError::config("Failed to inspect SKILL.md for '" + id + "': " + path.string() + ": " +
                                              failure.code().message());
    }
    // Going over the cap is not an exception: the read comes back without text, and its size goes
    // into the message.
    if (!read.text) throw too_large(id, read.size);
    return std::move(*read.text);
}

template <typename Entry>
const Entry* entry_with_id(const std::vector<Entry>& entries, const std::string& id) {
    // The result points into `entries`, so it is valid only while the caller's lock lives
    // unchanged; null means that no entry has this identifier.
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.id == id; });
    return found == entries.end() ? nullptr : &*found;
}

// A template because the global and the project lock are read through the same code; an entry type
// needs `resolved.version`, `origin` and `dependencies`.
template <typename Entry>
void take_locked_facts(SkillDefinition& skill, const Entry& entry) {
    skill.version = entry.resolved.version;
    skill.origin = entry.origin;
    skill.dependencies = entry.dependencies;
}

// Finding the path and loading the file are guarded apart, so the message tells which of the two
// failed.
void overlay_global_lock(SkillDefinition& skill, const std::string& id) {
    fs::path path;
    try {
        path = core::lock::global_lock_path();
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::config("Failed to resolve global lock: " + error.detail());
    }
    core::lock::GlobalLock lock;
    try {
        lock = core::lock::GlobalLock::load(path);
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::config("Failed to load global lock: " + error.detail());
    }
    // A skill can be installed and still have no entry; that is an error, not a silent return to
    // the registry's facts.
    const auto* entry = entry_with_id(lock.skills, id);
    if (!entry) throw json_boundary::CliError::validation("Skill '" + id + "' not found in global lock");
    take_locked_facts(skill, *entry);
}

void overlay_project_lock(SkillDefinition& skill, const std::string& id) {
    std::error_code failure;
    // The error_code form is used so that an unreadable working directory becomes an I/O error of
    // the CLI.
    const fs::path here = config::current_directory(failure);
    if (failure) throw json_boundary::CliError::io(core::IoError(failure));
    // Outside the try block below: an error from locating the project passes on as it is, without
    // the "Failed to load skills.lock" prefix.
    const fs::path lock_path =
        core::manifest::locate_project(here, "skill-project.toml not found; cannot resolve project Lock").lock_path;
    core::lock::ProjectLock lock;
    try {
        lock = core::lock::ProjectLock::load(lock_path);
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::config("Failed to load skills.lock: " + error.detail());
    }
    const auto* entry = entry_with_id(lock.skills, id);
    if (!entry) throw json_boundary::CliError::validation("Skill '" + id + "' not found in skills.lock");
    take_locked_facts(skill, *entry);
}

// Version, origin and dependencies come from the lock; everything else stays the registry's.
void overlay_locked_facts(SkillDefinition& skill, const std::string& id, bool global) {
    try {
        // Called only for its exception; the locks are searched with the text itself, so the
        // parsed identifier is dropped.
        static_cast<void>(core::model::validate_skill_id(id));
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::validation("Invalid skill ID format: " + error.detail());
    }
    if (global) {
        overlay_global_lock(skill, id);
    } else {
        overlay_project_lock(skill, id);
    }
}

void read_metadata(const SkillReadOptions& options, const core::service::PlumewiseService& service) {
    // Resolved before the lookup, so a format conflict is reported first.
    const output::OutputFormat format = output::resolve_output_format(options.format, options.json);
    const bool global = options.scope.global;
    SkillDefinition shown = lookup_installed_skill(options.skill_id, service, global);
    if (options.locked) overlay_locked_facts(shown, options.skill_id, global);
    if (options.tree && options.json) {
        // The tree gets a freshly looked-up skill, because `shown` may by now carry the lock's
        // version and dependencies. If the lock says 1.0 and the registry 1.1, the metadata shows
        // 1.0 and the tree starts from 1.1. Both go into one JSON text, so the output stays a
        // single document.
        output::print_line(render_combined_read_json(shown, lookup_installed_skill(options.skill_id, service, global)));
        return;
    }
    output::print_line(render_skill_metadata(shown, format, options.locked));
    // Outside JSON the tree follows the metadata as separate output, again from a fresh lookup.
    if (options.tree) print_dependency_tree(lookup_installed_skill(options.skill_id, service, global));
}

// Byte for byte on a terminal or a pipe, where a failed write fails the command. Where output is
// captured (an MCP tool call) it goes into the result like every other line.
void print_skill_md(std::string_view text) {
    // The text goes out as read, with no line end added on the console path.
    if (output::is_machine_output()) {
        output::print_text(text);
        return;
    }
    output::standard_console().write(text);
}

}  // namespace

// The scope conflict is refused before the service is opened; the remaining option checks wait
// until it has started, so a service that cannot start hides them.
void skill_read_command(const SkillReadOptions& options) {
    if (options.scope.global && options.scope.skills_dir) {
        throw std::runtime_error("--global and --skills-dir cannot be combined");
    }
    const std::shared_ptr<core::service::PlumewiseService> service =
        options.context->service(options.scope.skills_dir, options.scope.global);
    check_read_options(options);
    // --meta is tested ahead of --tree because read_metadata handles the two together; the tree
    // alone is printed only when --meta is absent.
    if (options.meta) {
        read_metadata(options, *service);
        return;
    }
    const SkillDefinition skill = lookup_installed_skill(options.skill_id, *service, options.scope.global);
    if (options.tree) {
        print_dependency_tree(skill);
        return;
    }
    // The whole file is read and held to the cap before the first byte is printed, so a refused
    // file leaves no partial output.
    print_skill_md(skill_md_text(options.skill_id, skill.skill_file));
}

}  // namespace plumewise::cli::skill
