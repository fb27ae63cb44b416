#include <string>

#include "plumewise/framework/self_install/self_install.hpp"
#include "plumewise/framework/text/debug_text.hpp"

namespace plumewise::framework {

namespace {

bool is_owner_and_name(std::string_view repo) {
    const std::size_t slash = repo.find('/');
    return slash != std::string_view::npos && slash != 0 && slash + 1 != repo.size() &&
           repo.find('/', slash + 1) == std::string_view::npos;
}

}  // namespace

std::optional<std::string> validate_self_install_options(const SelfInstallSettings& settings) {
    if (const auto* github = std::get_if<GithubReleaseSource>(&settings.source); github && !is_owner_and_name(github->repo)) {
        return "self-install GitHub repo " + text::debug_quoted(github->repo) + " must be \"owner/name\"";
    }
    if (settings.asset_template.find("{target}") == std::string::npos) {
        return "self-install asset template " + text::debug_quoted(settings.asset_template) + " must contain {target}";
    }
    return std::nullopt;
}

}  // namespace plumewise::framework
