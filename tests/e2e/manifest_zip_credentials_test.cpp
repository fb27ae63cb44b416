// A manifest that gives a ZIP URL with a user name or password: every command that reads it is
// refused with the ZIP URL refusal at the URL, the secret hidden, not with the generic message of
// a dependency that matches no form.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plumewise_run.hpp"
#include "project_files.hpp"

namespace plumewise::e2e {
namespace {

namespace fs = std::filesystem;

TEST(ManifestZipCredentials, CommandsReadingTheManifestGiveTheZipUrlRefusal) {
    const testing::ScratchHome home;
    const fs::path root = home.home() / "project";
    write_text(root / "skill-project.toml",
               kProjectManifest + "\n[dependencies]\nforms = { origin = { type = \"zip-url\", url = "
                                  "\"https://bob:hunter2@127.0.0.1:9/forms.zip\" } }\n");
    fs::create_directories(root / "skills");
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"project", "install"}, {"skill", "list"}, {"skill", "add", "--dry-run", "./x"}}) {
        const auto result = run_plumewise(home, command, root);
        EXPECT_NE(result.exit_code, 0) << command.at(1);
        EXPECT_NE(result.err.find("ZIP URLs may not carry a user name or password ('https://***@127.0.0.1:9/forms.zip'); "),
                  std::string::npos)
            << command.at(1) << "\n" << result.err;
        EXPECT_EQ(result.err.find("untagged enum"), std::string::npos) << result.err;
        EXPECT_EQ((result.out + result.err).find("hunter2"), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace plumewise::e2e
