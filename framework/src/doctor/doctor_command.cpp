/*
 * Runs the registered health checks, or a single one chosen by id, and prints the findings as JSON
 * or text. The data goes from selection to run to summary to rendering, and the summary also
 * decides whether the command fails.
 */
#include <algorithm>

#include "plumewise/framework/command/builtin_args.hpp"
#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/doctor/doctor_run.hpp"
#include "plumewise/framework/command/framework_error.hpp"
#include "plumewise/framework/command/run_context.hpp"

namespace plumewise::framework::doctor {

namespace {

using Checks = std::vector<std::shared_ptr<DoctorCheck>>;

// Prints the structured error with a hint on how to list the ids, then throws and never returns.
[[noreturn]] void refuse_check_id(const std::string& id) {
    const std::string message = "unknown check id '" + id + "'";
    command::print_framework_error(command::FrameworkError{.message = message,
                                                           .hint = "Run 'doctor' without --check to see available checks.",
                                                           .detail = id,
                                                           .code = "DR003",
                                                           .category = command::ErrorCategory::Usage});
    throw command::UsageError(message);
}

class DoctorHandler final : public command::CommandHandler {
public:
    explicit DoctorHandler(Checks checks) : checks_(std::move(checks)) {}

    void run(spec::ValidatedArgs args, command::RunContext& context) override {
        const bool json = args.get_flag("json");
        // The selection is made before the run starts, so an unknown id is refused without running
        // a check.
        const std::vector<DoctorFinding> findings = run_doctor_checks(selected(args), context);
        const DoctorSummary summary = summarize_findings(findings);
        if (json) {
            context.print_line(render_doctor_json(findings, summary));
        } else {
            for (const std::string& line : render_doctor_text(findings, summary)) context.print_line(line);
        }
        // Thrown only after the report is printed, so the user still sees which checks failed.
        // Warnings alone do not fail the command: five warnings and no errors end normally, two
        // errors raise the error with the count 2.
        if (summary.errors > 0) throw command::AppError::doctor_errors(summary.errors);
    }

private:
    // Without an id, all checks are returned in registration order. With one, the first check
    // whose id matches exactly is returned alone, so a second check with the same id could not be
    // reached this way. Copying the list shares the checks and does not clone them.
    Checks selected(const spec::ValidatedArgs& args) const {
        const std::optional<std::string> id = command::text_arg(args, "check", /*choice_too=*/false);
        if (!id) return checks_;
        const auto found = std::find_if(checks_.begin(), checks_.end(),
                                        [&](const std::shared_ptr<DoctorCheck>& check) { return check->id() == *id; });
        if (found == checks_.end()) refuse_check_id(*id);
        return {*found};
    }

    Checks checks_;
};

}  // namespace

std::shared_ptr<command::CommandHandler> doctor_command_handler(Checks checks) {
    return std::make_shared<DoctorHandler>(std::move(checks));
}

}  // namespace plumewise::framework::doctor
