/*
 * Renders one command document as JSON, YAML or Markdown text. JSON and YAML both start from
 * `cli_spec_to_json`, so they carry the same data, while Markdown reads the document directly and
 * shows a selection meant for people. Each function returns the whole text and writes nothing
 * itself, and the two machine formats report text they cannot encode as an AppError.
 */
#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/command_surface/command_surface.hpp"
#include "plumewise/foundation/text/block_yaml.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::command_surface {

std::string render_cli_spec_json(const CliSpecDocument& document) {
    try {
        // The library refuses strings that are not valid UTF-8 when it dumps them, so bad text in
        // a help string surfaces here and not while the tree is built.
        return cli_spec_to_json(document).dump(2);
    } catch (const nlohmann::json::exception& error) {
        throw command::AppError::json_serialization(error.what());
    }
}

std::string render_cli_spec_yaml(const CliSpecDocument& document) {
    std::string yaml = foundation::text::to_block_yaml(cli_spec_to_json(document));
    // Checked on the finished text, so invalid bytes from whichever field end in an error and are
    // not returned.
    if (!foundation::text::is_valid_utf8(yaml)) throw command::AppError::yaml_serialization("output is not valid UTF-8");
    return yaml;
}

namespace {

void append_table(std::string& out, std::string_view header, std::string_view rule) {
    out.append(header).append("\n").append(rule).append("\n");
}

// The cells "A" and "B" give the line "| A | B |". The number of cells has to match the header
// passed to `append_table`.
void append_row(std::string& out, const std::vector<std::string_view>& cells) {
    out += "|";
    for (std::string_view cell : cells) out.append(" ").append(cell).append(" |");
    out += "\n";
}

void append_command(std::string& out, const CliSpecCommand& command) {
    out += "## " + command.path + "\n\n";
    out += command.summary + "\n\n";
    if (command.syntax) out += "**Syntax**: `" + *command.syntax + "`\n\n";
    if (command.category) out += "**Category**: " + *command.category + "\n\n";
    if (!command.args.empty()) {
        append_table(out, "| Name | Kind | Type | Cardinality | Default | Description |",
                     "|------|------|------|-------------|---------|-------------|");
        for (const CliSpecArg& arg : command.args) {
            // `value_or` makes a temporary string that the view points into. It lives until this
            // call ends, so `append_row` must copy the cells and keep no view of them.
            append_row(out, {arg.name, arg.kind, arg.value_type, arg.cardinality, arg.default_value.value_or(""),
                             arg.help});
        }
        // The blank line closes the table; without it, Markdown could take the text that follows
        // as another row.
        out += "\n";
    }
    if (!command.examples.empty()) {
        out += "### Examples\n\n";
        for (const std::string& example : command.examples) out += "```\n" + example + "\n```\n\n";
    }
    if (!command.env_vars.empty()) {
        out += "### Environment Variables\n\n";
        append_table(out, "| Variable | Description |", "|----------|-------------|");
        for (const CliSpecEnvVar& var : command.env_vars) append_row(out, {var.name, var.description});
        out += "\n";
    }
    if (!command.exit_codes.empty()) {
        out += "### Exit Codes\n\n";
        append_table(out, "| Code | Description |", "|------|-------------|");
        for (const CliSpecExitCode& code : command.exit_codes) {
            append_row(out, {std::to_string(code.code), code.description});
        }
        out += "\n";
    }
}

}  // namespace

std::string render_cli_spec_markdown(const CliSpecDocument& document) {
    std::string out = "# " + document.app.name + " " + document.app.version + "\n\n";
    for (const CliSpecCommand& command : document.commands) append_command(out, command);
    return out;
}

}  // namespace plumewise::framework::command_surface
