/*
 * Connects the command line to the export: reads the arguments, builds the document from the
 * context's registry and passes it on for rendering and output. The app name and version are fixed
 * when the handler is made.
 */
#include "plumewise/framework/command/builtin_args.hpp"
#include "plumewise/framework/command_surface/command_surface.hpp"
#include "plumewise/framework/command/run_context.hpp"

namespace plumewise::framework::command_surface {

namespace {

class SpecHandler final : public command::CommandHandler {
public:
    SpecHandler(std::string app_name, std::string app_version)
        : app_name_(std::move(app_name)), app_version_(std::move(app_version)) {}

    void run(spec::ValidatedArgs args, command::RunContext& context) override {
        const std::string format = command::text_arg(args, "format").value_or("json");
        // Stays empty when no output argument is given, which makes the export print through the
        // context.
        std::optional<std::filesystem::path> output;
        if (auto path = command::text_arg(args, "output", /*choice_too=*/false)) output = std::move(*path);
        const bool include_hidden = args.get_flag("include-hidden");

        // A context may have no registry; this one then stands in and gives a document without
        // commands. Being static, it can be bound by reference without a copy.
        static const command::CommandRegistry empty;
        const command::CommandRegistry* registry = context.registry();
        const CliSpecDocument document =
            build_cli_spec_document(registry ? *registry : empty, app_name_, app_version_, include_hidden);
        export_command_surface(format, output, document, context);
    }

private:
    std::string app_name_;
    std::string app_version_;
};

}  // namespace

std::shared_ptr<command::CommandHandler> spec_command_handler(std::string app_name, std::string app_version) {
    return std::make_shared<SpecHandler>(std::move(app_name), std::move(app_version));
}

}  // namespace plumewise::framework::command_surface
