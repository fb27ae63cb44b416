/*
 * Serves the text of a skill's file, raw or rendered to HTML. The route settles the format and the
 * id, finds the skill in the registry, and resolves its file through confined_skill_file before
 * reading it. The path read is the one that function returns, not the one in the registry, so the
 * read must stay behind it.
 */
#include <filesystem>
#include <string>
#include <system_error>

#include "handlers/route_support.hpp"
#include "plumewise/server/handlers/markdown_html.hpp"
#include "plumewise/server/handlers/skill_routes.hpp"
#include "plumewise/core/model/editable_skill_file.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/core/model/skills_root_path.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::server::handlers {

namespace {

namespace fs = std::filesystem;

enum class ContentFormat { Raw, Html };

// A missing format means raw, and the match is exact, so "HTML" is refused. The refusal is an
// ApiError, which answer_or_refusal handles apart from HttpApiError.
ContentFormat requested_format(const framework::api::Request& request) {
    const std::optional<std::string> format = framework::api::QueryParams(request).value("format");
    if (!format || *format == "raw") return ContentFormat::Raw;
    if (*format == "html") return ContentFormat::Html;
    throw framework::api::ApiError::query_refusal("format: unknown variant `" + *format + "`, expected `raw` or `html`");
}

// One answer for three failures: a path that cannot be canonicalised, a file that cannot be read,
// and a text that is not UTF-8.
envelope::HttpApiError file_not_found(const std::string& id) { return envelope::HttpApiError::not_found("Skill file not found on disk: " + id); }

fs::path confined_skill_file(const startup::ServerState& served, const core::model::SkillDefinition& skill, const std::string& id) {
    // A relative skill_file counts from the skills folder: "demo/SKILL.md" under "/srv/skills"
    // becomes "/srv/skills/demo/SKILL.md".
    const fs::path full_path = skill.skill_file.is_absolute() ? skill.skill_file : served.skills_dir / skill.skill_file;
    try {
        // The rule of the resolver's paths: an editable or linked skill folder is a link placed
        // directly in the skills folder.
        return core::model::resolve_path_within_skills_root(full_path, served.skills_dir);
    } catch (const core::model::PathSecurityError& refusal) {
        // Tried for either kind of refusal and before an error is chosen, so a file returned here
        // is served although the root check refused its path.
        if (std::optional<fs::path> file = core::model::editable_skill_file(skill, full_path)) return *file;
        if (refusal.kind() == core::model::PathSecurityError::Kind::CanonicalizationFailed) throw file_not_found(id);
        throw envelope::HttpApiError::bad_request(refusal.what());
    }
}

std::string read_utf8(const fs::path& file, const std::string& id) {
    std::string text;
    try {
        text = foundation::files::read_file(file);
    } catch (const fs::filesystem_error&) {
        throw file_not_found(id);
    }
    // The text goes into a JSON string, and nlohmann::json by default throws when it serialises
    // invalid UTF-8.
    if (!foundation::text::is_valid_utf8(text)) throw file_not_found(id);
    return text;
}

// Relative to the skills folder when the file is under it, else the file name alone.
std::string shown_path(const startup::ServerState& served, const fs::path& file) {
    std::error_code failed;
    // The comparison below works on path text, so links in the skills folder's own path have to be
    // resolved first. If that fails, the file name alone is shown.
    const fs::path root = fs::canonical(served.skills_dir, failed);
    if (!failed) {
        // With the root "/srv/skills", "/srv/skills/demo/SKILL.md" is shown as "demo/SKILL.md",
        // while "/work/demo/SKILL.md" is shown as "SKILL.md", without its folder.
        if (file != root && core::model::is_within_root(file, root)) return foundation::text::display_path(file.lexically_relative(root));
    }
    return foundation::text::display_path(file.has_filename() ? file.filename() : file);
}

}  // namespace

framework::api::Handler skill_content_route(const std::shared_ptr<const startup::ServerState>& state) {
    return answering(state, [](const startup::ServerState& served, framework::api::Request& request) {
        const std::string id = request.param("id");
        const ContentFormat format = requested_format(request);
        // Unlike the detail route, the id is checked before the registry is listed.
        require_valid_skill_id(id);
        const std::shared_ptr<const core::service::RegistryRevision> registry = list_registry(served);
        // The skill refers into registry->records, so registry has to stay in scope until the
        // skill's last use.
        const core::model::SkillDefinition& skill = find_listed_skill(registry->records, id);
        const fs::path file = confined_skill_file(served, skill, id);
        const std::string text = read_utf8(file, id);
        const bool html = format == ContentFormat::Html;
        nlohmann::ordered_json data = {{"path", shown_path(served, file)},
                                       {"format", html ? "html" : "raw"},
                                       {"content", html ? render_skill_markdown(text) : text}};
        return envelope::ApiResponse::ok(std::move(data)).into_response();
    });
}

}  // namespace plumewise::server::handlers
