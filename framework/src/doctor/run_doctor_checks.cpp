/*
 * Runs the checks in parallel, one thread for each, and returns one finding per check in the order
 * of the input. A check that throws becomes an error finding, so it cannot stop the others. All
 * threads share the same context, which therefore has to cope with calls from several threads at
 * once, and no pointer in the list may be null.
 */
#include <exception>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "plumewise/framework/doctor/doctor_run.hpp"

namespace plumewise::framework::doctor {

namespace {

// Only the reason reaches this function, so the finding cannot name the check it came from.
DoctorFinding panicked_check(std::string reason) {
    return DoctorFinding{.check_id = "unknown",
                         .title = "Panicked check",
                         .severity = Severity::Error,
                         .message = "DR002: check panicked: " + reason,
                         .detail = std::nullopt,
                         .remediation = std::nullopt};
}

// Nothing thrown by a check may leave the thread's function, because that would end the whole
// process. The second handler covers thrown values that do not derive from std::exception.
DoctorFinding run_check_task(DoctorCheck& check, command::RunContext& context) {
    try {
        return check.run(context);
    } catch (const std::exception& error) {
        return panicked_check(error.what());
    } catch (...) {
        return panicked_check("unknown panic payload");
    }
}

// What a check prints goes nowhere: the caller reports the findings in a form of its own.
class QuietRunContext final : public command::RunContext {
public:
    // Checks run with this context see no registry, arguments or services, so they have to handle
    // the null pointers. It has no members of its own that the threads could race on.
    const command::CommandRegistry* registry() const override { return nullptr; }
    void print_line(std::string_view) override {}
    void print_line_flush(std::string_view) override {}
    std::string take_output() override { return {}; }
    void set_result(const nlohmann::json&) override {}
    std::optional<nlohmann::json> take_result() override { return std::nullopt; }
    const spec::ValidatedArgs* global_args() const override { return nullptr; }
    command::ProgressReporter& progress() override { return command::silent_progress(); }
    std::shared_ptr<command::ProgressReporter> progress_handle() const override { return nullptr; }
    command::RunService* second_service() const override { return nullptr; }
    command::RunService* third_service() const override { return nullptr; }
};

}  // namespace

std::vector<DoctorFinding> run_doctor_checks(const std::vector<std::shared_ptr<DoctorCheck>>& checks) {
    // May live on this stack because the call below joins its threads before it returns.
    QuietRunContext context;
    return run_doctor_checks(checks, context);
}

std::vector<DoctorFinding> run_doctor_checks(const std::vector<std::shared_ptr<DoctorCheck>>& checks,
                                             command::RunContext& context) {
    // Each thread fills only its own slot, so the report keeps the checks' order whatever order
    // they end in.
    std::vector<std::optional<DoctorFinding>> slots(checks.size());
    {
        std::vector<std::jthread> tasks;
        tasks.reserve(checks.size());
        for (std::size_t position = 0; position < checks.size(); ++position) {
            // `position` is captured by value because the loop goes on changing it while the
            // threads run; by reference, they could write to a wrong slot.
            tasks.emplace_back([&, position] { slots[position] = run_check_task(*checks[position], context); });
        }
    }
    std::vector<DoctorFinding> findings;
    findings.reserve(slots.size());
    // Every slot holds a value here, since `run_check_task` returns a finding even when the check
    // throws.
    for (auto& slot : slots) findings.push_back(std::move(*slot));
    return findings;
}

}  // namespace plumewise::framework::doctor
