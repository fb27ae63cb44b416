/*
 * Checks the scope filter of `repo skills` and turns search summaries or catalogue records into
 * text, lines or JSON without printing anything. The table is built in two passes: the first
 * measures the columns, the second pads the cells to those widths. Both passes rely on the same
 * limit for descriptions, so a change to the shortening must reach the measuring too. The XML
 * texts are escaped here, while the JSON functions return documents that the caller serializes.
 */
#include "commands/repo/skills_output.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "plumewise/cli/output/output_format.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/foundation/text/pcre2_pattern.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::repo {

namespace {


constexpr std::size_t kDescriptionWidth = 50;
// The cut leaves room for the three dots: 47 + 3 = 50, the full description width.
constexpr std::size_t kDescriptionCut = 47;
constexpr std::size_t kPublishedWidth = 10;
constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// The first ten characters of an RFC 3339 time are its date, as in "2024-05-01", which is also the
// width kept for the column.
std::string published_date(const std::optional<core::time::UtcTime>& time) {
    return time ? core::time::format_rfc3339(*time).substr(0, 10) : "N/A";
}

// Widths count bytes, the padding counts characters, as the columns are laid out.
std::string padded(const std::string& cell, std::size_t width) {
    // The subtraction is unsigned, so a cell that is already wide enough must be tested first and
    // gets no padding.
    const std::size_t characters = foundation::text::count_characters(cell);
    return cell + std::string(width > characters ? width - characters : 0, ' ');
}

// Needs a width for each cell. Two spaces separate the columns, and the last cell is padded as
// well.
std::string table_line(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) line += (i == 0 ? "" : "  ") + padded(cells[i], widths[i]);
    return line;
}

// The order of the cells must match the headers and the width indexes in render_summary_table.
std::vector<std::string> row_cells(const SkillSummary& summary) {
    return {summary.scope, summary.name, registry_description_cell(summary.description), summary.latest_version,
            published_date(summary.published_at)};
}

}  // namespace

std::optional<std::string> registry_scope_problem(std::string_view scope) {
    // The static pattern is built once, on the first call. \z is used because $ would also match
    // before a final newline and let "org\n" through.
    static const foundation::text::Pcre2Pattern allowed(R"(\A[\p{Alphabetic}\p{N}_-]+\z)");
    if (scope.empty()) return "Scope cannot be empty. Use a valid organization name.";
    const std::string quoted = "Invalid scope format: '" + std::string(scope) + "'. ";
    // Tested before the pattern, which would refuse these too, so that the message can name the
    // separators. "a/b" and "a..b" stop here, while "a.b" falls to the next check.
    if (scope.find_first_of("/\\") != std::string_view::npos || scope.find("..") != std::string_view::npos) {
        return quoted + "Scope must be a valid organization name without path separators.";
    }
    if (!allowed.matches(scope)) return quoted + "Scope must contain only alphanumeric characters, hyphens, and underscores.";
    return std::nullopt;
}

std::string registry_description_cell(std::string_view description) {
    if (description.size() <= kDescriptionWidth) return std::string(description);
    // Stepping back to a character boundary can shorten the cell: if a two-byte character starts
    // at byte 46, the cut falls there and the cell has 46 + 3 = 49 bytes.
    return std::string(description.substr(0, foundation::text::floor_char_boundary(description, kDescriptionCut))) + "...";
}

std::string render_summary_table(const std::vector<SkillSummary>& summaries, bool all_versions) {
    const std::vector<std::string> headers{"Scope", "Name", "Description", all_versions ? "Version" : "Latest Version",
                                           "Published"};
    std::vector<std::size_t> widths;
    for (const std::string& header : headers) widths.push_back(header.size());
    // The header "Published" has nine characters and a date has ten, so the fixed width replaces
    // the measured one; "N/A" fits as well.
    widths[4] = kPublishedWidth;
    for (const SkillSummary& summary : summaries) {
        widths[0] = std::max(widths[0], summary.scope.size());
        widths[1] = std::max(widths[1], summary.name.size());
        // Capped because row_cells prints the shortened description; a text of 300 bytes must not
        // widen the column past 50.
        widths[2] = std::max(widths[2], std::min(summary.description.size(), kDescriptionWidth));
        widths[3] = std::max(widths[3], summary.latest_version.size());
    }
    const std::string header = table_line(headers, widths);
    // The dashes span the padded header. With no record wider than its header the widths are 5, 4,
    // 11, 14 and 10, and four gaps of two make 52 dashes.
    std::string text = "\n" + header + "\n" + std::string(header.size(), '-') + "\n";
    for (const SkillSummary& summary : summaries) text += table_line(row_cells(summary), widths) + "\n";
    return text;
}

std::string render_summary_grid(const std::vector<SkillSummary>& summaries) {
    std::string text;
    for (const SkillSummary& summary : summaries) {
        // The line break goes before every entry but the first, so the text has no trailing
        // newline.
        text += (text.empty() ? "- " : "\n- ") + summary.scope + "/" + summary.name + " (" + summary.latest_version + ")";
    }
    return text;
}

std::string render_summary_xml(const std::vector<SkillSummary>& summaries) {
    std::string text = std::string(kXmlDeclaration) + "\n<skills>\n";
    for (const SkillSummary& summary : summaries) {
        text += "  <skill scope=\"" + output::xml_escape(summary.scope) + "\" name=\"" + output::xml_escape(summary.name) + "\">\n";
        text += "    <description>" + output::xml_escape(summary.description) + "</description>\n";
        text += "    <latest_version>" + output::xml_escape(summary.latest_version) + "</latest_version>\n";
        // The element is left out when there is no date, so the table's "N/A" never appears in the
        // document.
        if (summary.published_at) text += "    <published>" + published_date(summary.published_at) + "</published>\n";
        text += "  </skill>\n";
    }
    return text + "</skills>\n";
}

nlohmann::ordered_json summaries_json(const std::vector<SkillSummary>& summaries) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const SkillSummary& summary : summaries) {
        nlohmann::ordered_json record{{"id", summary.id},
                                      {"scope", summary.scope},
                                      {"name", summary.name},
                                      {"description", summary.description},
                                      {"latest_version", summary.latest_version}};
        // The key is written even without a time, and it carries the full timestamp, not the
        // shortened date of the table.
        record["published_at"] =
            summary.published_at ? nlohmann::ordered_json(core::time::format_rfc3339(*summary.published_at)) : nullptr;
        if (summary.versions) record["versions"] = *summary.versions;
        array.push_back(std::move(record));
    }
    return array;
}

std::vector<std::string> catalogue_lines(const std::vector<core::service::SkillMetadata>& skills) {
    std::vector<std::string> lines;
    for (const auto& skill : skills) lines.push_back(skill.id + " " + skill.version + " " + skill.name);
    return lines;
}

// Unlike render_summary_xml this returns separate lines without newlines, for the caller to print
// one by one. Without records the opening and closing tags remain.
std::vector<std::string> catalogue_xml_lines(const std::vector<core::service::SkillMetadata>& skills) {
    std::vector<std::string> lines{std::string(kXmlDeclaration), "<skills>"};
    for (const auto& skill : skills) {
        lines.push_back("  <skill id=\"" + output::xml_escape(skill.id) + "\" version=\"" + output::xml_escape(skill.version) + "\" />");
    }
    lines.emplace_back("</skills>");
    return lines;
}

nlohmann::ordered_json catalogue_json(const std::vector<core::service::SkillMetadata>& skills) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& skill : skills) array.push_back(skill.to_json());
    return array;
}

}  // namespace plumewise::cli::repo
