#include "plumewise/core/managed/change_refusal.hpp"

#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::managed {

ManagedLoad managed_context_get_or_load(const std::optional<ManagedLoad>& context) {
    return context ? *context : ManagedContext::load(utc_now());
}

std::optional<ServiceError> gate_change_refusal(const ManagedLoad& context, const SkillChange& change) {
    try {
        managed_gate_check_change(context, change);
    } catch (const ServiceError& refusal) {
        return refusal;
    }
    return std::nullopt;
}

std::optional<ServiceError> record_refusal(const ManagedLoad& context, const SkillChange& change,
                                           const std::filesystem::path&) {
    return gate_change_refusal(context, change);
}

}  // namespace plumewise::core::managed
