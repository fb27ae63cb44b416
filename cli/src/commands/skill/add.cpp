// `skill add`: the option checks in their fixed order, the kind of SOURCE and the checks that
// need it, then the one core call, which refuses bundle archives before it starts the service.

#include <optional>
#include <string>

#include "commands/skill/add_source.hpp"
#include "commands/skill/declarations.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/origin_infer/add_source_kind.hpp"
#include "plumewise/core/origin_infer/source_text.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::skill {

namespace {

using core::origin_infer::AddSourceKind;
using Kind = AddSourceKind::Kind;

// Trims before testing, so a SOURCE of three spaces counts as empty just as "" does.
bool blank(const std::string& text) { return foundation::text::trim_unicode_white_space(text).empty(); }

// Compares exactly, so `GitHub` is refused while `github` passes. The list is repeated in the
// refusal text in check_options.
bool known_source_type(const std::string& type) {
    return type == "registry" || type == "github" || type == "git" || type == "local";
}

/// The checks before anything is read or written.
void check_options(const SkillAddOptions& options, const AddSourceKind& kind) {
    // Tested first because `kind` was resolved with this same type text; a mistyped type is then
    // named as such instead of surfacing as a complaint about another option.
    if (options.source_type && !known_source_type(*options.source_type)) {
        throw json_boundary::CliError::validation("Invalid source type '" + *options.source_type +
                                                  "'. Use: registry, github, git, local");
    }
    if (options.branch && options.tag) throw json_boundary::CliError::validation("--branch and --tag cannot be used together");
    if ((options.branch || options.tag) && kind.kind != Kind::Git) {
        throw json_boundary::CliError::validation("--branch and --tag are only valid for Git sources");
    }
    if (options.recursive && kind.kind != Kind::LocalFolder) {
        throw json_boundary::CliError::validation("Recursive add is only valid when source is a local directory");
    }
    if (options.repository && kind.kind != Kind::Registry) {
        throw json_boundary::CliError::validation("--repository is only valid when SOURCE is a skill ID");
    }
    // This refusal is a CliError of kind config, while its neighbours are validation errors.
    if (options.editable && kind.kind != Kind::LocalFolder) {
        throw json_boundary::CliError::config("--editable (-e) is only supported for local folder sources. Remove -e or use a local path.");
    }
    // Leaving the group out is fine; only a group given as an empty string is refused.
    if (options.group && options.group->empty()) throw json_boundary::CliError::validation("--group cannot be empty");
}

}  // namespace

// Runs the checks that need only the options, then resolves the kind of SOURCE, then runs those
// that depend on it. The first failure decides the message: a blank SOURCE with both --offline and
// --reindex is reported as the blank SOURCE.
void skill_add_command(const SkillAddOptions& options) {
    if (options.scope.global && options.scope.skills_dir) {
        throw json_boundary::CliError::validation("--global and --skills-dir cannot be used together");
    }
    if (blank(options.source)) throw json_boundary::CliError::validation("SOURCE cannot be empty");
    if (options.lifecycle.reindex && options.lifecycle.no_reindex) {
        throw json_boundary::CliError::validation("--reindex and --no-reindex cannot be used together");
    }
    if (options.offline && options.lifecycle.reindex) {
        throw json_boundary::CliError::validation("--offline and --reindex cannot be used together");
    }
    const AddSourceKind kind = core::origin_infer::resolve_add_source_kind(options.source, options.source_type);
    // Only the two local kinds can be an SSH address mistaken for a path. Testing this before
    // check_options means that such an address given with --branch is refused for the address, not
    // told that --branch needs a Git source.
    if (kind.kind == Kind::LocalFolder || kind.kind == Kind::LocalZip) {
        if (const std::optional<std::string> refusal = core::origin_infer::ssh_address_read_as_path(options.source)) {
            throw json_boundary::CliError::invalid_source(*refusal);
        }
    }
    check_options(options, kind);
    add_from_source(options, kind);
}

}  // namespace plumewise::cli::skill
