#include "search/context_content.hpp"

#include <system_error>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/editable_skill_file.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"
#include "search/context_log.hpp"
#include "search/context_place.hpp"

namespace plumewise::core::search {

namespace fs = std::filesystem;

namespace {

void warn_read_failed(std::string_view message) {
    logging::warn(kContextLogTarget, "RESOLVE_READ_FAILED: {}", message);
}

// The file to read: inside the root as the reported paths are, or an editable local skill's own
// SKILL.md. A file elsewhere is never read, so its text cannot show while its path is hidden.
std::optional<fs::path> readable_skill_file(const fs::path& skills_root, const model::SkillDefinition& skill,
                                            const fs::path& file) {
    std::error_code error;
    if (fs::symlink_status(file, error).type() == fs::file_type::not_found) {
        warn_read_failed("skill file does not exist: " + foundation::text::display_path(file));
        return std::nullopt;
    }
    ContextPlace place = place_within_skills_root(skills_root, file);
    if (place.path) return std::move(place.path);
    if (std::optional<fs::path> own = model::editable_skill_file(skill, file)) return own;
    warn_read_failed("cannot read '" + foundation::text::display_path(file) + "': " + place.refusal);
    return std::nullopt;
}

// The whole text of `file`, or for "full" at most the limit (through the cap, so that a huge file
// is never held); warnings name the file as registered, `shown`.
std::optional<std::string> skill_text(const fs::path& file, const std::string& shown, ContentMode mode) {
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found) {
        warn_read_failed("skill file does not exist: " + shown);
        return std::nullopt;
    }
    const std::uintmax_t size = error ? 0 : fs::is_regular_file(status) ? fs::file_size(file, error) : 0;
    if (error) {
        warn_read_failed("cannot stat '" + shown + "': " + error.message());
        return std::nullopt;
    }
    std::optional<std::string> text;
    try {
        text = mode == ContentMode::Full ? foundation::files::read_file_capped(file, kMaxFullContentBytes)
                                         : foundation::files::read_file(file);
    } catch (const fs::filesystem_error& failure) {
        warn_read_failed("cannot read '" + shown + "': " + failure.code().message());
        return std::nullopt;
    }
    if (mode == ContentMode::Full && (!text || size > kMaxFullContentBytes)) {
        logging::warn(kContextLogTarget, "RESOLVE_CONTENT_TOO_LARGE: '{}' exceeds {} bytes", shown, kMaxFullContentBytes);
        return std::nullopt;
    }
    if (!foundation::text::is_valid_utf8(*text)) {
        warn_read_failed("cannot read '" + shown + "': stream did not contain valid UTF-8");
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::optional<std::string> skill_content(const fs::path& skills_root, const model::SkillDefinition& skill, ContentMode mode) {
    if (mode == ContentMode::None) return std::nullopt;
    // A relative file name is taken from the skills root.
    const fs::path registered = skill.skill_file.is_absolute() ? skill.skill_file : skills_root / skill.skill_file;
    const std::optional<fs::path> file = readable_skill_file(skills_root, skill, registered);
    if (!file) return std::nullopt;
    std::optional<std::string> text = skill_text(*file, foundation::text::display_path(registered), mode);
    if (text && mode == ContentMode::Preview) return skill_md_preview(*text);
    return text;
}

}  // namespace plumewise::core::search
