// Recognising bundle archives: what the probe answers for real archives, and what the download
// refuses from a loopback host.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../model/service_error_text.hpp"
#include "plumewise/core/bundles/bundle_artifact_probe.hpp"
#include "plumewise/core/cache/zip_writer.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::bundles {
namespace {

namespace fs = std::filesystem;

const std::string kBundleManifest =
    "[bundle]\nformat = \"plumewise-bundle-v1\"\nid = \"team\"\nversion = \"1.0.0\"\n\n"
    "[bundle.members.demo]\noverridable = false\n\n[dependencies]\ndemo = \"1.0.0\"\n";

// Builds a zip in memory. The writer hands its output to the callback in chunks, and finish has to
// run before the bytes are used, because a zip's directory is written at the end.
std::string zip_of(const std::map<std::string, std::string>& files) {
    std::string bytes;
    cache::DeterministicZipWriter writer([&](std::string_view chunk) { bytes.append(chunk); });
    for (const auto& [name, content] : files) writer.add_entry(name, content);
    writer.finish();
    return bytes;
}

class BundleArtifactProbeTest : public ::testing::Test {
protected:
    fs::path archive(const std::string& name, const std::map<std::string, std::string>& files) const {
        const fs::path path = dir_.path() / name;
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before a test opens it.
        std::ofstream(path, std::ios::binary) << zip_of(files);
        return path;
    }
    testing::ScratchDir dir_;
};

TEST_F(BundleArtifactProbeTest, OnlyAZipWithAValidRootBundleTableIsABundle) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        bool bundle;
    };
    // Each false case breaks one condition: no manifest, a manifest without a bundle table, a
    // manifest below the root. The last holds the same bytes as the first, so only the upper-case
    // extension turns it down.
    const std::vector<Case> cases = {
        {"bundle.zip", {{"skill-project.toml", kBundleManifest}}, true},
        {"plain.zip", {{"SKILL.md", "---\nname: a\n---\n"}}, false},
        {"project.zip", {{"skill-project.toml", "[dependencies]\n"}}, false},
        {"nested.zip", {{"inner/skill-project.toml", kBundleManifest}}, false},
        {"bundle.ZIP", {{"skill-project.toml", kBundleManifest}}, false},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.name);
        EXPECT_EQ(detect_bundle_artifact(archive(example.name, example.files)), example.bundle);
    }
}

TEST_F(BundleArtifactProbeTest, AnUnparsableRootManifestFailsTheProbe) {
    // A manifest without a bundle table answers false, but one that is not valid TOML throws, so a
    // damaged bundle is not mistaken for an ordinary archive.
    const fs::path broken = archive("broken.zip", {{"skill-project.toml", "[bundle\n"}});
    EXPECT_TRUE(test::service_error_text([&] { detect_bundle_artifact(broken); })
                    .starts_with("Validation error: Invalid archive skill-project.toml: "));
}

TEST_F(BundleArtifactProbeTest, TheDownloadKeepsTheBodyAndRefusesErrorsAndOversizedBodies) {
    testing::TestHttpServer server;
    const std::string body = zip_of({{"skill-project.toml", kBundleManifest}});
    server.routes().Get("/bundle.zip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/zip");
    });
    server.routes().Get("/gone.zip", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    server.start();

    // Declared outside the block so that the path is still known after the checkout's destructor
    // has run, which is what removes the folder.
    fs::path kept;
    {
        const storage::TempCheckout folder = download_bundle_artifact(server.url("/bundle.zip"));
        kept = folder.path();
        EXPECT_TRUE(detect_bundle_artifact(kept / kDownloadedArtifactName));
    }
    EXPECT_FALSE(fs::exists(kept));

    // Catches just the download's own error type. Any other exception escapes and fails the test,
    // and a call that throws nothing yields a text no expectation matches.
    const auto failure = [](const auto& call) {
        try {
            call();
        } catch (const ArtifactDownloadError& error) {
            return std::string(error.what());
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(failure([&] { download_bundle_artifact(server.url("/gone.zip")); }),
              "Failed to download '" + server.url("/gone.zip") + "': HTTP status 404");
    // Even an empty zip takes 22 bytes, so a limit of 16 is exceeded whatever the archive holds.
    // The same URL succeeded above without the limit.
    EXPECT_TRUE(failure([&] { download_bundle_artifact(server.url("/bundle.zip"), {.max_body_bytes = 16}); })
                    .starts_with("Failed to read '" + server.url("/bundle.zip") + "': "));
    EXPECT_TRUE(has_https_prefix("https://h/x.zip"));
    EXPECT_FALSE(has_https_prefix("HTTPS://h/x.zip"));
}

}  // namespace
}  // namespace plumewise::core::bundles
