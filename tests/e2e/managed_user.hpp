#pragma once

// A managed user in a scratch home: `managed.toml` pinning a test signer's key as k1, an
// enrolment and a signed state written where the program looks for them.

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "plumewise/testing/ed25519_signer.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::e2e {

class ManagedUser {
public:
    ManagedUser(const testing::ScratchHome& home, const testing::Ed25519TestSigner& signer)
        : home_(home), signer_(signer) {}

    std::filesystem::path managed_dir() const { return home_.data_home() / "plumewise" / "managed"; }

    void configure(const std::string& source, const std::string& extra = "") const {
        write(home_.config_home() / "plumewise" / "managed.toml",
              "source = \"" + source + "\"\n" + extra + "\n[[keys]]\nid = \"k1\"\npublic_key = \"" +
                  signer_.public_key_base64() + "\"\n");
    }

    void enroll() const {
        write(managed_dir() / "enrollment.json",
              R"({"source": "s", "machine_id": "0b8f1c9e-6f6d-4c1e-9d3a-2f4b5c6d7e8f", "enrolled_at": null})");
    }

    /// A state of `source` issued 2026-01-01 with `members` merged in, signed under k1 by `signer`
    /// (the pinned one when null).
    void accept(const std::string& source, const nlohmann::json& members = nlohmann::json::object(),
                const testing::Ed25519TestSigner* signer = nullptr) const {
        nlohmann::json payload = {{"format_version", 1},
                                  {"issued_at", "2026-01-01T00:00:00Z"},
                                  {"expires_at", "2099-01-01T00:00:00Z"},
                                  {"source", source},
                                  {"subject", "team-a"},
                                  {"allowed", "listed"}};
        payload.update(members);
        write(managed_dir() / "state.dsse", (signer ? *signer : signer_).envelope(payload.dump(), "k1"));
    }

private:
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    const testing::ScratchHome& home_;
    const testing::Ed25519TestSigner& signer_;
};

}  // namespace plumewise::e2e
