#include "plumewise/core/managed/managed_gate.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "../model/service_error_text.hpp"

namespace plumewise::core::managed {
namespace {

using namespace std::chrono;

TEST(ManagedGate, TurnsEachLoadResultIntoItsVerdict) {
    const UtcTime expiry = sys_days{year{2026} / 1 / 31} + hours{12} + nanoseconds{500};
    struct Case {
        ManagedLoad load;
        GateOutcome outcome;
    };
    const Case cases[] = {
        {NotManaged{}, GateOutcome::allow()},
        {LoadedState{.expired = false, .expires_at = expiry}, GateOutcome::allow()},
        {SettingsUnusable{"bad key"}, GateOutcome::refuse("the managed settings can't be used: bad key")},
        {NoValidState{"this user isn't enrolled", true},
         GateOutcome::refuse("a valid managed state is required to read or change skills: this user isn't enrolled")},
        {NoValidState{"this user isn't enrolled", false},
         GateOutcome::warn("no valid managed state: this user isn't enrolled")},
        {LoadedState{.expired = true, .expires_at = expiry},
         GateOutcome::warn("the managed state expired at 2026-01-31 12:00:00 UTC; skills can't be added or changed "
                           "until `plumewise managed apply` gets a newer one")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(managed_gate_cli_error(c.load), c.outcome) << c.outcome.text;
    }
}

TEST(ManagedGate, ChangesAreRefusedOnlyForUnusableSettingsOrAMissingRequiredState) {
    const UtcTime expiry = sys_days{year{2026} / 1 / 31};
    struct Case {
        std::optional<ManagedLoad> context;
        std::string text;
    };
    const Case cases[] = {
        {std::nullopt, "(no error)"},
        {NotManaged{}, "(no error)"},
        {NoValidState{"no state yet", false}, "(no error)"},
        {LoadedState{.expired = false, .expires_at = expiry}, "(no error)"},
        {SettingsUnusable{"bad key"}, "Validation error: the managed settings can't be used: bad key"},
        {NoValidState{"this user isn't enrolled", true},
         "Validation error: a valid managed state is required to change skills: this user isn't enrolled"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::test::service_error_text([&] { managed_gate_check_change(c.context, {"pdf"}); }), c.text);
    }
}

TEST(ManagedGate, AUserWithoutManagedSettingsIsNotManaged) {
    EXPECT_TRUE(std::holds_alternative<NotManaged>(ManagedContext::load(utc_now())));
}

}  // namespace
}  // namespace plumewise::core::managed
