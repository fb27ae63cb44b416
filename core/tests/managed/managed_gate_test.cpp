#include "plumewise/core/managed/managed_gate.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "managed_home.hpp"

namespace plumewise::core::managed {
namespace {

using namespace std::chrono;

TEST(ManagedGate, TurnsEachLoadResultIntoItsVerdict) {
    const time::UtcTime expiry = sys_days{year{2026} / 1 / 31} + hours{12} + milliseconds{250};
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
         GateOutcome::warn("the managed state expired at 2026-01-31 12:00:00.250 UTC; skills can't be added or changed "
                           "until `plumewise managed apply` gets a newer one")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(managed_gate_cli_error(c.load), c.outcome) << c.outcome.text;
    }
}

class ManagedContextLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { signer_ = new testing::Ed25519TestSigner(); }
    static void TearDownTestSuite() { delete signer_; }

    static std::string outcome(const ManagedLoad& load) {
        if (std::holds_alternative<NotManaged>(load)) return "not managed";
        if (const auto* unusable = std::get_if<SettingsUnusable>(&load)) return "unusable: " + unusable->reason;
        if (const auto* problem = std::get_if<NoValidState>(&load)) {
            return std::string(problem->state_required ? "required: " : "problem: ") + problem->reason;
        }
        const auto& loaded = std::get<LoadedState>(load);
        return std::string(loaded.expired ? "expired " : "usable ") + loaded.source.url()->href;
    }

    static const testing::Ed25519TestSigner* signer_;
    const time::UtcTime now_ = time::parse_rfc3339("2026-01-02T00:00:00Z");
};

const testing::Ed25519TestSigner* ManagedContextLoad::signer_ = nullptr;

TEST_F(ManagedContextLoad, EachStepGivesItsKind) {
    const std::string source = "https://example.com/";
    const test::ManagedHome unmanaged(*signer_);
    EXPECT_EQ(outcome(ManagedContext::load(unmanaged.snapshot(), now_)), "not managed");

    const test::ManagedHome not_enrolled(*signer_);
    not_enrolled.configure(source);
    EXPECT_EQ(outcome(ManagedContext::load(not_enrolled.snapshot(), now_)),
              "problem: this user isn't enrolled; run `plumewise managed enroll`");

    const test::ManagedHome required(*signer_);
    required.configure(source, "required = true");
    EXPECT_EQ(outcome(ManagedContext::load(required.snapshot(), now_)),
              "required: this user isn't enrolled; run `plumewise managed enroll`");

    const test::ManagedHome bad_settings(*signer_);
    bad_settings.configure("http://example.com/s");
    EXPECT_EQ(outcome(ManagedContext::load(bad_settings.snapshot(), now_)),
              "unusable: managed settings: source \"http://example.com/s\" must be an https:// URL or an absolute path");

    const test::ManagedHome no_state(*signer_);
    no_state.configure(source);
    no_state.enroll();
    EXPECT_EQ(outcome(ManagedContext::load(no_state.snapshot(), now_)),
              "problem: no state has been accepted yet; run `plumewise managed apply`");

    const test::ManagedHome damaged(*signer_);
    damaged.configure(source);
    std::filesystem::create_directories(managed_folder(damaged.data()));
    std::ofstream(enrollment_json_path(damaged.data())) << "{";
    EXPECT_TRUE(outcome(ManagedContext::load(damaged.snapshot(), now_))
                    .starts_with("problem: Validation error: " + enrollment_json_path(damaged.data()).string() +
                                 " is damaged: "));

    const test::ManagedHome usable(*signer_);
    usable.configure(source);
    usable.enroll();
    usable.accept_state(source, "2026-01-02T00:00:00.001Z");
    EXPECT_EQ(outcome(ManagedContext::load(usable.snapshot(), now_)), "usable https://example.com/");
    usable.accept_state(source, "2026-01-02T00:00:00Z");
    EXPECT_EQ(outcome(ManagedContext::load(usable.snapshot(), now_)), "expired https://example.com/");
    usable.accept_state("https://example.org/", "2026-02-01T00:00:00Z");
    EXPECT_EQ(outcome(ManagedContext::load(usable.snapshot(), now_)),
              "problem: managed state refused: it was issued for the source \"https://example.org/\", not the "
              "configured \"https://example.com/\"; run `plumewise managed apply`");
}

TEST_F(ManagedContextLoad, WithoutADataFolderOnlyAnUnmanagedUserPasses) {
    const test::ManagedHome home(*signer_);
    foundation::platform::EnvironmentSnapshot environment = home.snapshot();
    environment.variables.erase("HOME");
    environment.variables.erase("XDG_DATA_HOME");
    EXPECT_EQ(outcome(ManagedContext::load(environment, now_)), "not managed");
    home.configure("https://example.com/");
    EXPECT_EQ(outcome(ManagedContext::load(environment, now_)),
              "unusable: Configuration error: can't determine this user's data folder");
}

}  // namespace
}  // namespace plumewise::core::managed
