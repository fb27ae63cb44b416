/*
 * Checks that the bundle declarations of a manifest and the project lock are loaded together into
 * one state, and how failures of either are reported. Each test writes its files into a scratch
 * folder and passes both paths explicitly. An absent lock is a normal starting point, whereas an
 * absent manifest is an error.
 */
#include "plumewise/core/bundles/bundle_lock_state.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;

TEST(BundleLockState, DeclarationsFromTheManifestAndTheLockBesideIt) {
    const testing::ScratchDir scratch;
    const fs::path manifest = scratch.write("skill-project.toml",
                                            "[dependencies]\npdf = \"1.0\"\n\n"
                                            "[bundles.kit]\nversion = \"1.2.0\"\nartifact = \".plumewise/bundles/kit.zip\"\n\n"
                                            "[overrides.pdf]\norigin = \"local\"\nnote = \"skipped\"\n");
    lock::ProjectLock lock = lock::ProjectLock::create();
    // A non-empty value tells a lock that was really read from the fresh one that stands in when
    // the file is absent.
    lock.covered_roots = {"pdf"};
    lock.save(scratch.path() / "skills.lock");

    const BundleLockState state = load_bundle_lock_state(manifest, scratch.path() / "skills.lock");

    EXPECT_EQ(state.declarations.bundles,
              (std::map<std::string, bundles::BundleDependency>{{"kit", {"1.2.0", ".plumewise/bundles/kit.zip"}}}));
    EXPECT_EQ(state.declarations.overrides,
              (std::map<std::string, bundles::BundleOverrideDeclaration>{{"pdf", {"local"}}}));
    EXPECT_EQ(state.lock.covered_roots, std::vector<std::string>{"pdf"});

    const BundleLockState without_lock = load_bundle_lock_state(manifest, scratch.path() / "none.lock");
    // No lock file yields the same state as a newly created lock, so callers need not handle a
    // first run separately.
    EXPECT_EQ(without_lock.lock, lock::ProjectLock::create());
}

TEST(BundleLockState, Failures) {
    struct Case {
        const char* manifest;  ///< nullptr: no manifest
        bool lock_is_folder;
        ServiceError::Kind kind;
        std::string text;
    };
    // An unreadable manifest keeps the Io kind, while an IO error from the lock is wrapped as
    // Config. The empty manifest in the last row is valid, so loading gets as far as the folder
    // that occupies the lock's path.
    const Case cases[] = {
        {nullptr, false, ServiceError::Kind::Io, "IO error: No such file or directory"},
        {"[bundles.kit]\nversion = \"1\"\n", false, ServiceError::Kind::Config,
         "Configuration error: Failed to load bundle declarations: TOML parse error at line 1"},
        {"", true, ServiceError::Kind::Config, "Configuration error: Failed to load skills.lock: IO error: "},
    };
    for (const Case& c : cases) {
        const testing::ScratchDir scratch;
        if (c.manifest) scratch.write("skill-project.toml", c.manifest);
        if (c.lock_is_folder) fs::create_directories(scratch.path() / "skills.lock");
        try {
            load_bundle_lock_state(scratch.path() / "skill-project.toml", scratch.path() / "skills.lock");
            ADD_FAILURE() << c.text << ": no failure";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.text;
            EXPECT_TRUE(std::string(error.what()).starts_with(c.text)) << error.what();
            // This condition selects just the row whose bundle has a version but no artifact; the
            // parser's closing words must name the absent field.
            if (c.kind == ServiceError::Kind::Config && !c.lock_is_folder) {
                EXPECT_TRUE(std::string(error.what()).ends_with("missing field `artifact`")) << error.what();
            }
        }
    }
}

}  // namespace
}  // namespace plumewise::core::bundles
