#include "plumewise/framework/self_install/self_install.hpp"

namespace plumewise::framework {

std::optional<EnvironmentSnapshot> SelfInstallServices::read_environment_strings() const {
    return EnvironmentSnapshot::current();
}

InstallStateLookup SelfInstallServices::load_install_state(const EnvironmentSnapshot&, std::string_view) const {
    return {};
}

std::optional<std::string> SelfInstallServices::package_manager_upgrade_command(const EnvironmentSnapshot&,
                                                                                std::string_view) const {
    return std::nullopt;
}

std::optional<std::string> SelfInstallServices::fetch_latest_version(const SelfInstallSettings&, std::string_view,
                                                                     const EnvironmentSnapshot&,
                                                                     std::chrono::milliseconds) const {
    return std::nullopt;
}

}  // namespace plumewise::framework
