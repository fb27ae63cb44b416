#include <exception>
#include <optional>
#include <thread>

#include "plumewise/framework/doctor/doctor.hpp"

namespace plumewise::framework {

namespace {

DoctorFinding panicked_check(std::string reason) {
    return DoctorFinding{.check_id = "unknown",
                         .title = "Panicked check",
                         .severity = Severity::Error,
                         .message = "DR002: check panicked: " + reason,
                         .detail = std::nullopt,
                         .remediation = std::nullopt};
}

DoctorFinding run_check_task(DoctorCheck& check, RunContext& context) {
    try {
        return check.run(context);
    } catch (const std::exception& error) {
        return panicked_check(error.what());
    } catch (...) {
        return panicked_check("unknown panic payload");
    }
}

}  // namespace

std::vector<DoctorFinding> run_doctor_checks(const std::vector<std::shared_ptr<DoctorCheck>>& checks,
                                             RunContext& context) {
    // Each thread fills only its own slot, so the report keeps the checks' order whatever order
    // they end in.
    std::vector<std::optional<DoctorFinding>> slots(checks.size());
    {
        std::vector<std::jthread> tasks;
        tasks.reserve(checks.size());
        for (std::size_t position = 0; position < checks.size(); ++position) {
            tasks.emplace_back([&, position] { slots[position] = run_check_task(*checks[position], context); });
        }
    }
    std::vector<DoctorFinding> findings;
    findings.reserve(slots.size());
    for (auto& slot : slots) findings.push_back(std::move(*slot));
    return findings;
}

}  // namespace plumewise::framework
