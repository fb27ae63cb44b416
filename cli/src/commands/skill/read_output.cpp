/*
 * Turns one installed skill into the text that the read command prints. One renderer picks a
 * table, a one-line list, XML or indented JSON for a single record; a second joins one skill's
 * record and another skill's dependencies in one JSON document. Both return the finished string
 * and turn a failure in the JSON code into a config CliError, whereas the dependency listing
 * writes straight to the line printer.
 */
#include "commands/skill/read_output.hpp"

#include <nlohmann/json.hpp>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/output/outside_text.hpp"
#include "plumewise/core/manifest/origin_labels.hpp"

namespace plumewise::cli::skill {

namespace {


// The registry knows an installed skill by its folder, whatever it was installed from.
std::string metadata_table(const core::model::SkillDefinition& skill, bool locked) {
    // The note begins with a space because it is appended directly to the source text; for a
    // locked record it is empty and the line ends after the location.
    const std::string installed_note = locked ? "" : " (the installed folder; `--meta --locked` shows the locked origin)";
    return "Skill: " + output::escape_controls(skill.name) + "\n  ID: " + skill.id.str() +
           "\n  Version: " + output::escape_controls(skill.version) +
           "\n  Description: " + output::escape_controls(skill.description) + "\n  Source Type: " +
           std::string(core::manifest::origin_kind_label(skill.origin)) +
           "\n  Source: " + core::manifest::origin_location_text(skill.origin) + installed_note + "\n\n";
}

std::string metadata_grid(const core::model::SkillDefinition& skill) {
    // The count is a fixed 1, as this function is given a single skill.
    return "Installed Skills (1):\n  \u2022 " + output::cell_text(skill.name) + " (v" + output::cell_text(skill.version) +
           ")\n";
}

std::string xml_child(std::string_view name, std::string_view value) {
    // The value is escaped but the name goes in as it is, so callers must pass a valid element
    // name.
    return "    <" + std::string(name) + ">" + output::xml_escape(value) + "</" + std::string(name) + ">\n";
}

std::string metadata_xml(const core::model::SkillDefinition& skill) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skills>\n  <skill id=\"" + output::xml_escape(skill.id.str()) + "\">\n" +
           xml_child("name", skill.name) + xml_child("version", skill.version) +
           xml_child("description", skill.description) +
           xml_child("source_type", core::manifest::origin_kind_label(skill.origin)) +
           xml_child("source_url", core::manifest::origin_location_text(skill.origin)) + "  </skill>\n</skills>\n";
}

// The record with every object's members in name order, its origin in the clients' form.
nlohmann::json sorted_record(const core::model::SkillDefinition& skill) {
    // Dumping and parsing again gives a plain nlohmann::json, whose objects keep their keys
    // sorted, at each nesting level too. The dump throws on text that is not valid UTF-8; the
    // caller's try block catches that.
    nlohmann::json record = nlohmann::json::parse(skill.to_json().dump());
    // Set after the parse, so that it replaces an origin already in the record.
    record["origin"] = core::model::serialize_origin_json(skill.origin);
    return record;
}

}  // namespace

std::string render_skill_metadata(const core::model::SkillDefinition& skill, output::OutputFormat format,
                                  bool locked) {
    // JSON leaves the switch by break, since its rendering can throw and has its own try block
    // below.
    switch (format) {
        case output::OutputFormat::Table:
            return metadata_table(skill, locked);
        case output::OutputFormat::Grid:
            return metadata_grid(skill);
        case output::OutputFormat::Xml:
            return metadata_xml(skill);
        case output::OutputFormat::Json:
            break;
    }
    try {
        return skill.to_json().dump(2);
    } catch (const std::exception& error) {
        throw json_boundary::CliError::config(std::string("Failed to format output: ") + error.what());
    }
}

std::string render_combined_read_json(const core::model::SkillDefinition& shown, const core::model::SkillDefinition& tree) {
    try {
        // A missing dependency list becomes an empty array, never null: a skill "x" without
        // dependencies gives {"dependencies": [], "id": "x"} under actual_tree.
        const nlohmann::json document = {
            {"actual_tree",
             {{"dependencies", tree.dependencies.value_or(std::vector<std::string>{})}, {"id", tree.id.str()}}},
            {"metadata", sorted_record(shown)}};
        return document.dump(2);
    } catch (const std::exception& error) {
        throw json_boundary::CliError::config(std::string("Failed to format read result: ") + error.what());
    }
}

void print_dependency_tree(const core::model::SkillDefinition& skill) {
    output::print_line(skill.id.str());
    // A missing list and an empty one print the same remark. The test must come first, as the loop
    // below dereferences the optional.
    if (!skill.dependencies || skill.dependencies->empty()) {
        output::print_line("  (no dependencies)");
        return;
    }
    for (const std::string& dependency : *skill.dependencies) output::print_line("  - " + dependency);
}

}  // namespace plumewise::cli::skill
