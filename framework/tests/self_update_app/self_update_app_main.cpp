// An application that installs and updates itself from GitHub releases of "acme/selfapp".
// SELFAPP_TEST_VERSION sets its version (default 1.0.0), SELFAPP_TEST_NAME its name (default
// selfapp), SELFAPP_TEST_API the GitHub API base and SELFAPP_TEST_KEY_FILE the file of the
// minisign key its releases must be signed with.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "plumewise/framework/app/app_builder.hpp"
#include "plumewise/framework/command/app_errors.hpp"

using namespace plumewise::framework;

namespace {

std::string env_or(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

self_install::SelfInstallSettings self_install_settings() {
    self_install::SelfInstallSettings settings{.source = self_install::GithubReleaseSource{.repo = "acme/selfapp",
                                                                                           .api_base = env_or("SELFAPP_TEST_API", "")},
                                               .tag_prefix = "v",
                                               .asset_template = "{app}-{target}.{ext}"};
    if (const std::string key_file = env_or("SELFAPP_TEST_KEY_FILE", ""); !key_file.empty()) {
        std::ostringstream key;
        key << std::ifstream(key_file).rdbuf();
        settings.public_key = key.str();
    }
    return settings;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        app::AppBuilder builder;
        builder.builtin_namespace(command::CommandPath::of({"cli"}))
            .command_group(command::CommandPath::of({"cli"}), spec::GroupSpec{.summary = "Tools", .category = "ops"})
            .with_version(env_or("SELFAPP_TEST_NAME", "selfapp"), env_or("SELFAPP_TEST_VERSION", "1.0.0"))
            .self_install(self_install_settings());
        builder.build().run(std::vector<std::string>(argv, argv + argc));
        return 0;
    } catch (const command::UsageError&) {
        return 1;  // already printed
    } catch (const std::exception& error) {
        std::cerr << "Error: " << error.what() << "\n";
        return 1;
    }
}
