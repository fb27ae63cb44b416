/*
 * Renders the dashboard as one HTML string. The skill list and the closing count are built first,
 * with names and descriptions escaped, and then put into a fixed page template together with the
 * totals, uptime and version. The template is filled front to back, so the values must come in the
 * order of their placeholders.
 */
#include <plumewise/version.hpp>

#include <algorithm>
#include <cstddef>
#include <string>

#include "plumewise/server/handlers/status_routes.hpp"

namespace plumewise::server::handlers {

namespace {

constexpr std::size_t kShownSkills = 10;

// The page with @SKILLS@, @UPTIME@, @VERSION@, @LIST@ and @MORE@ to fill in.
constexpr std::string_view kTemplate = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Plumewise Service</title>
<style>
body { background: #f5f5f5; padding: 20px; margin: 0; font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Helvetica, Arial, sans-serif; }
.container { background: white; max-width: 1200px; margin: 0 auto; border-radius: 8px; box-shadow: 0 2px 10px rgba(0, 0, 0, 0.1); overflow: hidden; }
.header { color: white; text-align: center; padding: 30px; background: linear-gradient(135deg, #667eea 0%, #764ba2 100%); }
.content { padding: 30px; }
.stats { display: grid; grid-template-columns: repeat(auto-fit, minmax(200px, 1fr)); gap: 20px; margin-bottom: 30px; }
.stat-card { background: #f8f9fa; padding: 20px; border-radius: 6px; text-align: center; border-left: 4px solid #667eea; }
.stat-number { font-size: 2em; font-weight: bold; color: #333; }
.stat-label { color: #666; }
.api-links { background: #f8f9fa; padding: 20px; border-radius: 6px; margin-top: 30px; }
.api-links ul { list-style: none; padding: 0; }
.api-links a { color: #667eea; font-weight: 500; text-decoration: none; }
.api-links a:hover { text-decoration: underline; }
</style>
</head>
<body>
<div class="container">
<div class="header">
<h1>Plumewise Service</h1>
<p>AI Agent Skills Management Platform</p>
</div>
<div class="content">
<div class="stats">
<div class="stat-card"><div class="stat-number">@SKILLS@</div><div class="stat-label">Skills Indexed</div></div>
<div class="stat-card"><div class="stat-number">@UPTIME@</div><div class="stat-label">Uptime (seconds)</div></div>
<div class="stat-card"><div class="stat-number">v@VERSION@</div><div class="stat-label">Version</div></div>
</div>
<div class="skills">
<h2>Recent Skills</h2>
<ul>
@LIST@
</ul>
@MORE@
</div>
<div class="api-links">
<h3>API Endpoints</h3>
<ul>
<li><a href="/api/v1/skills">GET /api/v1/skills</a> - List all skills</li>
<li><a href="/api/v1/status">GET /api/v1/status</a> - Service status</li>
<li><a href="/api/v1/search">POST /api/v1/search</a> - Search skills</li>
<li><a href="/api/v1/reindex">POST /api/v1/reindex</a> - Reindex skills</li>
</ul>
</div>
</div>
</div>
</body>
</html>
)";

// Returns list items only, since the template supplies the surrounding ul; an empty registry
// therefore still needs an li for its message.
std::string skill_items(const std::vector<core::model::SkillDefinition>& skills) {
    if (skills.empty()) return "<li>No skills found</li>";
    std::string items;
    const std::size_t shown = std::min(skills.size(), kShownSkills);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) items += '\n';
        // Both texts come from the skill's definition and are escaped here, because fill inserts
        // its values unchanged.
        items += "<li><strong>" + dashboard_html_escape(skills[i].name) + "</strong> - " +
                 dashboard_html_escape(skills[i].description) + "</li>";
    }
    return items;
}

// Counts what the list left out: 12 skills give "... and 2 more skills", while 10 or fewer give an
// empty text and the placeholder simply disappears.
std::string more_paragraph(std::size_t count) {
    if (count <= kShownSkills) return "";
    return "<p>... and " + std::to_string(count - kShownSkills) + " more skills</p>";
}

// Fills the placeholders left to right in one pass, so that a value is never searched again.
std::string fill(std::string_view page, const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::string out;
    // Each placeholder must occur in the part of the page still left. For the page "a@UPTIME@b"
    // and the value "5", `at` is 1: "a" and "5" are written, the nine characters up to "b" are
    // dropped, and the next search starts at "b".
    for (const auto& [placeholder, value] : values) {
        const std::size_t at = page.find(placeholder);
        out.append(page.substr(0, at));
        out += value;
        page.remove_prefix(at + placeholder.size());
    }
    // What follows the last placeholder, here the API links and the closing tags.
    out.append(page);
    return out;
}

}  // namespace

// Reads the input once and writes to a separate string, so the & of an entity just written is not
// escaped again: "a<b&c" becomes "a&lt;b&amp;c". Bytes of multi-byte UTF-8 characters match none
// of the cases and pass through unchanged.
std::string dashboard_html_escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#x27;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string render_dashboard(const std::vector<core::model::SkillDefinition>& skills, std::uint64_t uptime) {
    // The first figure is the size of the whole registry, not the number of skills listed. A new
    // placeholder needs its entry here at the position it has in the template.
    return fill(kTemplate, {{"@SKILLS@", std::to_string(skills.size())},
                            {"@UPTIME@", std::to_string(uptime)},
                            {"@VERSION@", std::string(kVersion)},
                            {"@LIST@", skill_items(skills)},
                            {"@MORE@", more_paragraph(skills.size())}});
}

}  // namespace plumewise::server::handlers
