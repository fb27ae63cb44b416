/*
 * Appends the product's folder name to a per-user base directory, or gives no value when no base
 * can be found.
 */
#include "plumewise/foundation/platform/product_dirs.hpp"

namespace plumewise::foundation::platform {

namespace fs = std::filesystem;

std::optional<fs::path> product_config_dir(const foundation::platform::EnvironmentSnapshot& environment) {
    std::optional<fs::path> base;
    // XDG_CONFIG_HOME is tried before the platform's rule, so it also wins over APPDATA on Windows
    // and Library on macOS. A relative value falls through to PlatformDirs.
    if (auto xdg = environment.get("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) base = fs::path(*xdg);
    if (!base) base = foundation::platform::PlatformDirs(environment).config_dir();
    if (!base) return std::nullopt;
    return *base / "plumewise";
}

std::optional<fs::path> product_config_dir() { return product_config_dir(foundation::platform::EnvironmentSnapshot::current()); }

std::optional<fs::path> product_data_dir(const foundation::platform::EnvironmentSnapshot& environment) {
    std::optional<fs::path> base = foundation::platform::PlatformDirs(environment).data_dir();
    if (!base) return std::nullopt;
    return *base / "plumewise";
}

}  // namespace plumewise::foundation::platform
