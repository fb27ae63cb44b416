#pragma once

// A scratch user with managed settings, an enrolment and a signed state, as the tests of the
// context and the change gate need them.

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"
#include "plumewise/testing/ed25519_signer.hpp"
#include "plumewise/testing/scratch_dir.hpp"
#include "tree_digest.hpp"

namespace plumewise::core::managed::test {

class ManagedHome {
public:
    explicit ManagedHome(const testing::Ed25519TestSigner& signer) : signer_(signer) {}

    std::filesystem::path data() const { return home_.data_home() / "plumewise"; }

    foundation::platform::EnvironmentSnapshot snapshot() const {
        foundation::platform::EnvironmentSnapshot environment;
        environment.variables = {{"HOME", home_.home().string()},
                                 {"XDG_CONFIG_HOME", home_.config_home().string()},
                                 {"XDG_DATA_HOME", home_.data_home().string()}};
        return environment;
    }

    /// managed.toml naming `source` and pinning the signer's key as k1, with `extra` lines.
    void configure(const std::string& source, const std::string& extra = "") const {
        const std::filesystem::path file = home_.config_home() / "plumewise" / "managed.toml";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "source = \"" << source << "\"\n" << extra << "\n[[keys]]\nid = \"k1\"\npublic_key = \""
                            << signer_.public_key_base64() << "\"\n";
    }

    void enroll() const {
        serialize_enrollment(enrollment_json_path(data()), {.source = "s", .machine_id = "m"});
    }

    /// A state of `source`, issued 2026-01-01, valid until `expires_at`, with `members` merged in.
    void accept_state(const std::string& source, const std::string& expires_at,
                      const nlohmann::json& members = nlohmann::json::object()) const {
        nlohmann::json payload = {{"format_version", 1}, {"issued_at", "2026-01-01T00:00:00Z"},
                                  {"expires_at", expires_at}, {"source", source},
                                  {"subject", "team-a"},      {"allowed", "listed"}};
        payload.update(members);
        std::filesystem::create_directories(managed_folder(data()));
        std::ofstream(state_dsse_path(data())) << signer_.envelope(payload.dump(), "k1");
    }

private:
    testing::ScratchHome home_;
    const testing::Ed25519TestSigner& signer_;
};

}  // namespace plumewise::core::managed::test
