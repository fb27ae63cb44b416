/*
 * Finds the running program's file through the kernel's /proc/self/exe link, throwing if it cannot
 * be read, and offers this through one shared object.
 */
#include "plumewise/foundation/platform/current_exe.hpp"

#include <system_error>

namespace plumewise::foundation::platform {

namespace {

class SystemCurrentExe final : public CurrentExe {
public:
    std::filesystem::path path() const override {
        std::error_code error;
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) throw std::system_error(error, "/proc/self/exe");
        return exe;
    }
};

}  // namespace

const CurrentExe& system_current_exe() {
    // Built on the first call, once even if several threads arrive together.
    static const SystemCurrentExe exe;
    return exe;
}

}  // namespace plumewise::foundation::platform
