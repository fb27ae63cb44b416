/*
 * Locates the product's config and data folders by adding its name to a base folder taken from the
 * environment; nothing is created, and the result is empty when no base is known.
 */
#include "plumewise/core/model/product_dirs.hpp"

namespace plumewise::core {

namespace fs = std::filesystem;

std::optional<fs::path> product_config_dir(const framework::EnvironmentSnapshot& environment) {
    std::optional<fs::path> base;
    // A relative value is treated as if the variable were unset, so the platform's folder is used.
    if (auto xdg = environment.get("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) base = fs::path(*xdg);
    if (!base) base = framework::PlatformDirs(environment).config_dir();
    if (!base) return std::nullopt;
    return *base / "plumewise";
}

std::optional<fs::path> product_config_dir() { return product_config_dir(framework::EnvironmentSnapshot::current()); }

std::optional<fs::path> product_data_dir(const framework::EnvironmentSnapshot& environment) {
    std::optional<fs::path> base = framework::PlatformDirs(environment).data_dir();
    if (!base) return std::nullopt;
    return *base / "plumewise";
}

}  // namespace plumewise::core
