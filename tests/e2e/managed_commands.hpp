/*
 * Runs the built program's `managed` subcommands in an isolated home, with the settings, the
 * signed state and the skill zip all made on the spot. A state is built in a chain: skill file
 * texts are hashed and zipped, the resulting entry goes into a payload, and the payload is signed
 * and written where the settings can point. The helpers share one scratch home and one signer, so
 * the public key in the settings matches the signature on the state. A test writes the settings
 * and the state first and runs a command after that.
 */
#pragma once

// A user of the `managed` commands in a scratch home: `managed.toml` pinning a test signer's key
// as k1, and a file source in ~/org holding a signed state and zipped skills beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/core/model/content_digest.hpp"
#include "plumewise/testing/ed25519_signer.hpp"
#include "plumewise/testing/python_zip.hpp"
#include "plumewise_run.hpp"

namespace plumewise::e2e {

class ManagedCommandTest : public ::testing::Test {
protected:
    using Files = std::map<std::string, std::string>;

    // Members are built before this body runs, so `home_` is ready, and the zip and the state can
    // be written without making their folder first.
    ManagedCommandTest() { std::filesystem::create_directories(source_dir()); }

    std::filesystem::path source_dir() const { return home_.home() / "org"; }
    std::filesystem::path state_file() const { return source_dir() / "state.dsse"; }
    std::filesystem::path data() const { return home_.data_home() / "plumewise"; }
    std::filesystem::path managed() const { return data() / "managed"; }
    std::filesystem::path skills() const { return home_.home() / ".claude" / "skills"; }
    std::filesystem::path user_settings() const { return home_.config_home() / "plumewise" / "managed.toml"; }

    /// The timer is off unless `extra` turns it on.
    testing::Environment environment(const testing::Environment& extra = {}) const {
        testing::Environment environment = home_.environment();
        environment["PLUMEWISE_MANAGED_TIMER"] = "off";
        // Applied last, so a test's own value wins over the "off" above.
        for (const auto& [name, value] : extra) environment[name] = value;
        return environment;
    }
    testing::ProgramResult run(std::vector<std::string> args, const testing::Environment& extra = {}) const {
        // `run({"apply"})` therefore starts `plumewise managed apply`.
        args.insert(args.begin(), {plumewise_binary(), "managed"});
        return testing::run_program({.argv = std::move(args), .env = environment(extra), .cwd = home_.home()});
    }
    /// `extra` holds more settings lines, before the keys.
    void configure(const std::string& source, const std::string& extra = "") const {
        std::filesystem::create_directories(user_settings().parent_path());
        // `extra` has to come before `[[keys]]`: in TOML, a line after that header would belong to
        // the key's table and not to the top level. Opening the stream truncates the file, so a
        // second call replaces the settings.
        std::ofstream(user_settings()) << "source = \"" << source << "\"\n"
                                       << extra << "[[keys]]\nid = \"k1\"\npublic_key = \"" << signer_.public_key_base64()
                                       << "\"\n";
    }
    static Files skill_files(const std::string& id, const std::string& body = "Does things.\n") {
        return {{"SKILL.md", "---\nname: " + id + "\ndescription: A managed skill.\n---\n" + body}};
    }
    static void write_tree(const std::filesystem::path& folder, const Files& files) {
        for (const auto& [name, text] : files) {
            std::filesystem::create_directories((folder / name).parent_path());
            std::ofstream(folder / name, std::ios::binary) << text;
        }
    }
    // The digest is taken from a folder, so the files are written to a scratch tree that is
    // removed again; leftovers would be hashed into the next call's digest.
    std::string digest_of(const Files& files) const {
        const std::filesystem::path tree = home_.home() / "tree";
        write_tree(tree, files);
        const std::string digest = core::model::content_digest_v2(tree);
        std::filesystem::remove_all(tree);
        return digest;
    }
    /// skill-a zipped beside the state file, and its state entry (with `digest` when given).
    nlohmann::json skill_a(const std::string& digest = "") const {
        testing::write_zip_of_files(source_dir() / "skill-a.zip", skill_files("skill-a"));
        return {{"id", "skill-a"}, {"digest", digest.empty() ? digest_of(skill_files("skill-a")) : digest},
                {"artifact", "skill-a.zip"}};
    }
    /// A state issued 2026-01-01 naming skill-a, with `members` merged in.
    nlohmann::json payload(const nlohmann::json& members = nlohmann::json::object()) const {
        nlohmann::json payload = {{"format_version", 1},          {"issued_at", "2026-01-01T00:00:00Z"},
                                  {"expires_at", "2099-01-01T00:00:00Z"}, {"source", state_file().string()},
                                  {"subject", "team-a"},           {"allowed", "listed"},
                                  {"skills", {skill_a()}}};
        // Replaces whole top-level members: a "skills" list in `members` takes the place of the
        // default one, though skill-a.zip has been written by then.
        payload.update(members);
        return payload;
    }
    void publish(const nlohmann::json& members = nlohmann::json::object()) const {
        std::ofstream(state_file(), std::ios::binary) << signer_.envelope(payload(members).dump(), "k1");
    }
    // Publishes nothing; a test calls publish() as well.
    void file_source() const {
        configure(state_file().string());
        std::filesystem::create_directories(home_.home() / ".claude");
    }

    testing::ScratchHome home_;
    testing::Ed25519TestSigner signer_;
};

}  // namespace plumewise::e2e
