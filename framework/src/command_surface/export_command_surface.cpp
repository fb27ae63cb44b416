/*
 * Renders the document in the requested format and sends the text to a file, or to the context's
 * output when no path is given. Rendering comes first and in full, so an unknown format or a
 * rendering error is reported before any output is touched.
 */
#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/command/framework_error.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/command_surface/command_surface.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"

namespace plumewise::framework::command_surface {

namespace {

// An empty result means an unknown format, while a failed rendering throws. Names must match
// exactly: "JSON" or "yml" is refused.
std::optional<std::string> render(std::string_view format, const CliSpecDocument& document) {
    if (format == "json") return render_cli_spec_json(document);
    if (format == "yaml") return render_cli_spec_yaml(document);
    if (format == "markdown") return render_cli_spec_markdown(document);
    return std::nullopt;
}

// Prints the structured error with its hint, then throws, so callers need no return path after it.
[[noreturn]] void refuse_format(std::string_view format) {
    const std::string message = "unknown format '" + std::string(format) + "'; expected json, yaml, or markdown";
    command::print_framework_error(command::FrameworkError{.message = message,
                                                           .hint = "Use --format json, yaml, or markdown",
                                                           .detail = std::string(format),
                                                           .code = "CS001",
                                                           .category = command::ErrorCategory::Usage});
    throw command::UsageError(message);
}

}  // namespace

void export_command_surface(std::string_view format, const std::optional<std::filesystem::path>& output,
                            const CliSpecDocument& document, command::RunContext& context) {
    const std::optional<std::string> text = render(format, document);
    if (!text) refuse_format(format);
    if (!output) {
        context.print_line_flush(*text);
        return;
    }
    // Through a temporary file, so that a failed write leaves the old file, not a truncated one.
    try {
        foundation::files::write_file_atomically(*output, *text);
    } catch (const std::filesystem::filesystem_error& error) {
        // Only filesystem errors are translated, with the path and the system's message; other
        // exceptions pass through unchanged.
        throw command::AppError::output_write(output->string(), error.code().message());
    }
}

}  // namespace plumewise::framework::command_surface
