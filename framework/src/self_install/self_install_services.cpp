/*
 * Wraps throwing self-install calls so that expected failures come back as an empty optional or as
 * an outcome value. One method builds the context that the other two take; of those, one reads how
 * this copy was installed and the other asks the release source for the newest version on a named
 * channel. No state is kept between calls.
 */
#include <stdexcept>
#include <system_error>

#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/install_state.hpp"
#include "plumewise/framework/self_install/release_client.hpp"
#include "plumewise/framework/self_install/release_lookup.hpp"
#include "plumewise/framework/self_install/release_source.hpp"
#include "plumewise/framework/self_install/self_install.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"

namespace plumewise::framework::self_install {

using self_install::SelfInstallContext;

std::optional<SelfInstallContext> SelfInstallServices::install_context(std::string_view app_name,
                                                                       std::string_view app_version) const {
    try {
        return self_install::read_environment_strings(app_name, app_version);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

InstallStateLookup SelfInstallServices::load_install_state(const SelfInstallContext& context) const {
    InstallStateLookup lookup{.cache_base_dir = context.local_data_dir};
    try {
        lookup.channel = self_install::load_install_state(context).receipt.channel;
        lookup.outcome = InstallStateLookup::Outcome::SelfManaged;
    } catch (const self_install::SelfInstallError& error) {
        // Other kinds of error return the lookup with the outcome it started with. The
        // package-managed outcome is set before the method is probed, so it still holds when no
        // method is detected and upgrade_command stays unset.
        if (error.kind() != self_install::SelfInstallError::Kind::PackageManaged) return lookup;
        lookup.outcome = InstallStateLookup::Outcome::PackageManaged;
        if (const auto method = self_install::detect_install_method(context.current_exe)) {
            lookup.upgrade_command = self_install::upgrade_hint(*method, context.app_name);
        }
    }
    return lookup;
}

std::optional<std::string> SelfInstallServices::fetch_latest_version(const SelfInstallSettings& settings,
                                                                     std::string_view channel,
                                                                     const SelfInstallContext& context,
                                                                     std::chrono::milliseconds time_limit) const {
    using namespace self_install;
    ReleaseSelection selection = ReleaseSelection::stable();
    try {
        // Channel text that cannot be parsed leaves the selection at stable instead of ending the
        // lookup.
        selection = parse_update_channel(channel);
    } catch (const std::invalid_argument&) {
    }
    // From here a failure derived from std::exception, be it in the source, the request or the
    // template, becomes an empty result.
    try {
        const ReleaseSource source = installer_base_url(context, settings.source);
        const ReleaseClient client{self_install_http_client(time_limit, time_limit),
                                   github_token_from_env(context, source)};
        // The asset name depends on a version not yet known here, so a callback is passed instead
        // of a finished name. It captures by reference and must not outlive this call.
        const AssetNameOf asset_name_of = [&](const foundation::semver::Version& version) {
            return render_asset_name(settings.asset_template, context.app_name, target_triple(), version);
        };
        return fetch_release_info(client, source, settings.tag_prefix, asset_name_of, selection).version.to_string();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace plumewise::framework::self_install
