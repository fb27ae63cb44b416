// A ZIP URL whose server trickles its answer a byte at a time: both downloads (the bundle probe
// of an https URL, the fetch) fail once too little arrived over the low-speed window, which the
// test shortens, instead of holding the command for ever.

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
    write_text(root / "skill-project.toml", kProjectManifest);
    fs::create_directories(root / "skills");
    const testing::TestCertificate certificate;
    testing::TestHttpServer secure(certificate);
    testing::TestHttpServer plain;
    trickle(secure);
    trickle(plain);
    testing::Environment environment = home.environment();
    environment["SSL_CERT_FILE"] = certificate.cert_file().string();
    environment["PLUMEWISE_TEST_ZIP_LOW_SPEED_MS"] = "500";

    // The https URL is probed for a bundle first; the plain one is fetched at once.
    for (const std::string& url : {secure.url("/skill.zip"), plain.url("/skill.zip")}) {
        const auto result = testing::run_program({.argv = {plumewise_binary(), "skill", "add", url},
                                                  .env = environment,
                                                  .cwd = root,
                                                  .time_limit = 30s});
        ASSERT_FALSE(result.timed_out) << url;
        EXPECT_NE(result.exit_code, 0) << url;
        EXPECT_NE(result.err.find("Failed to read '" + url + "': "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("less than 1024 bytes a second arrived over 500 ms"), std::string::npos) << result.err;
        EXPECT_TRUE(fs::is_empty(root / "skills")) << url;
    }
}

}  // namespace
}  // namespace plumewise::e2e
