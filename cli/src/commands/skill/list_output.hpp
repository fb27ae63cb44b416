#pragma once

// The rows `skill list` shows and their four renderings: table, grid, JSON and XML. The renderer
// computes nothing about the skills; every value comes from the rows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/cli/output/output_format.hpp"

namespace plumewise::cli::skill {

/// How a listed skill stands against what the manifest, the lock and the managed state expect.
enum class ReconciliationState {
    ManagedBlocked,
    ManagedNotAllowed,
    Ok,
    Excluded,
    MissingLock,
    MissingContent,
    IntentMismatch,
    RevisionMismatch,
    ContentMismatch,
    IntegrityError,
    InsufficientIntegrity,
    OwnershipConflict,
    Extraneous,
};

/// The word of a state, written so in every format: "managed-blocked", ..., "extraneous".
std::string_view reconciliation_name(ReconciliationState state);

/// One listed skill, its fields in the order the JSON form writes them.
struct ListRow {
    std::string id;
    std::string name;
    std::string description = "-";
    std::optional<std::string> version;
    bool in_manifest = false;
    bool in_lock = false;
    bool installed = false;
    std::optional<std::string> source_path;
    std::optional<std::string> source_type;
    bool missing_from_folder = false;
    bool missing_from_lock = false;
    bool missing_from_manifest = false;
    std::optional<std::string> desired_constraint;
    std::optional<std::string> locked_version;
    std::optional<std::string> actual_version;
    ReconciliationState reconciliation = ReconciliationState::Ok;
    std::vector<std::string> owners;
    std::vector<std::string> groups;
    bool mutable_content = false;  ///< `mutable`: an editable local skill
    bool override_active = false;
    bool extraneous = false;

    bool operator==(const ListRow&) const = default;
};

/// The presence words of a row joined with "; " (the state word only where no presence word
/// already says it), or "-".
std::string list_row_flags(const ListRow& row);

/// "Y" or "-".
std::string_view list_bool_cell(bool value);

/// "  - {name} (v{version})", the source part, with `details` the details part, and a line end.
std::string grid_row_line(const ListRow& row, bool details);

/// Appends the cells padded to their column widths (widths in bytes, padding in characters) joined
/// by two blanks; the last cell is padded too.
void append_table_line(std::string& text, const std::vector<std::size_t>& widths, const std::vector<std::string_view>& cells);

/// The text printed for the rows. Throws the JSON library's error when a text cannot be written
/// as JSON (text that is not UTF-8); the other forms cannot fail.
std::string render_skill_list(const std::vector<ListRow>& rows, output::OutputFormat format, bool details);

}  // namespace plumewise::cli::skill
