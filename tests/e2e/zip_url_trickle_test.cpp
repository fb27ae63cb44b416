// A ZIP URL whose server trickles its answer a byte at a time: both downloads (the bundle probe
// of an https URL, the fetch), from `skill add` and from a manifest's `project install`, fail once
// too little arrived over the low-speed window, which the test shortens, instead of holding the
// command for ever.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "plumewise/testing/http_server.hpp"
#include "plumewise_run.hpp"
#include "project_files.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Answers every GET with the head of a 100 kB archive and then a byte every 50 ms.
void trickle(testing::TestHttpServer& server) {
    server.routes().Get(".*", [&server](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(100'000, "application/zip",
                                      [&server](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          if (!server.pause(50ms)) return false;
                                          return sink.write("P", 1);
                                      });
    });
    server.start();
}

TEST(ZipUrlTrickle, BothDownloadsFailWithinTheLowSpeedWindow) {
    const testing::ScratchHome home;
    const fs::path root = home.home() / "project";
    fs::create_directories(root / "skills");
    const testing::TestCertificate certificate;
    testing::TestHttpServer secure(certificate);
    testing::TestHttpServer plain;
    trickle(secure);
    trickle(plain);
    testing::Environment environment = home.environment();
    environment["SSL_CERT_FILE"] = certificate.cert_file().string();
    environment["PLUMEWISE_TEST_ZIP_LOW_SPEED_MS"] = "500";

    // The https URL is probed for a bundle first by `skill add`; the plain one is fetched at once,
    // and `project install` fetches the manifest's URL.
    for (const std::string& url : {secure.url("/skill.zip"), plain.url("/skill.zip")}) {
        const struct {
            std::vector<std::string> command;
            std::string dependencies;
        } rows[] = {
            {{"skill", "add", url}, ""},
            {{"project", "install"}, "\n[dependencies]\nforms = { origin = { type = \"zip-url\", url = \"" + url + "\" } }\n"},
        };
        for (const auto& row : rows) {
            write_text(root / "skill-project.toml", kProjectManifest + row.dependencies);
            std::vector<std::string> argv = {plumewise_binary()};
            argv.insert(argv.end(), row.command.begin(), row.command.end());
            const auto result = testing::run_program({.argv = argv, .env = environment, .cwd = root, .time_limit = 30s});
            SCOPED_TRACE(row.command.front() + " " + url);
            ASSERT_FALSE(result.timed_out);
            EXPECT_NE(result.exit_code, 0);
            EXPECT_NE(result.err.find("Failed to read '" + url + "': "), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("less than 1024 bytes a second arrived over 500 ms"), std::string::npos) << result.err;
            EXPECT_TRUE(fs::is_empty(root / "skills"));
        }
    }
}

}  // namespace
}  // namespace plumewise::e2e
