#include "plumewise/core/managed/managed_gate.hpp"

#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "plumewise/core/model/errors.hpp"

namespace plumewise::core::managed {

namespace {

std::mutex g_command_name_mutex;
std::string g_command_name;

// 2026-01-31 12:00:00 UTC
std::string expiry_text(UtcTime instant) {
    using namespace std::chrono;
    const sys_days day = floor<days>(instant);
    const year_month_day date(day);
    const hh_mm_ss time(floor<seconds>(instant - day));
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

struct Verdict {
    GateOutcome operator()(const NotManaged&) const { return GateOutcome::allow(); }
    GateOutcome operator()(const SettingsUnusable& load) const {
        return GateOutcome::refuse("the managed settings can't be used: " + load.reason);
    }
    GateOutcome operator()(const NoValidState& load) const {
        if (load.state_required) {
            return GateOutcome::refuse("a valid managed state is required to read or change skills: " + load.reason);
        }
        return GateOutcome::warn("no valid managed state: " + load.reason);
    }
    GateOutcome operator()(const LoadedState& load) const {
        if (!load.expired) return GateOutcome::allow();
        return GateOutcome::warn("the managed state expired at " + expiry_text(load.expires_at) +
                                 "; skills can't be added or changed until `plumewise managed apply` gets a newer one");
    }
};

// A change is refused when the managed settings are unusable or a required state is missing.
struct ChangeRefusal {
    std::optional<std::string> operator()(const NotManaged&) const { return std::nullopt; }
    std::optional<std::string> operator()(const SettingsUnusable& load) const {
        return "the managed settings can't be used: " + load.reason;
    }
    std::optional<std::string> operator()(const NoValidState& load) const {
        if (!load.state_required) return std::nullopt;
        return "a valid managed state is required to change skills: " + load.reason;
    }
    std::optional<std::string> operator()(const LoadedState&) const { return std::nullopt; }
};

}  // namespace

ManagedLoad ManagedContext::load(UtcTime) { return NotManaged{}; }

GateOutcome managed_gate_cli_error(const ManagedLoad& load) { return std::visit(Verdict{}, load); }

void managed_gate_check_change(const std::optional<ManagedLoad>& context, const SkillChange&) {
    const ManagedLoad load = context ? *context : ManagedContext::load(utc_now());
    if (std::optional<std::string> refusal = std::visit(ChangeRefusal{}, load)) {
        throw ServiceError::validation(std::move(*refusal));
    }
}

void set_gate_command_name(std::string_view name) {
    const std::lock_guard lock(g_command_name_mutex);
    g_command_name.assign(name);
}

std::string gate_command_name() {
    const std::lock_guard lock(g_command_name_mutex);
    return g_command_name;
}

}  // namespace plumewise::core::managed
