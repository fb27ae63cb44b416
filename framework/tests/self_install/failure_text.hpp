#pragma once

#include <functional>
#include <string>

#include "plumewise/framework/self_install/self_install_error.hpp"

namespace plumewise::framework::self_install::test {

/// "<code>: <message>" of the SelfInstallError that `run` throws, or "no failure".
inline std::string failure_text(const std::function<void()>& run) {
    try {
        run();
    } catch (const SelfInstallError& error) {
        return std::string(error.code()) + ": " + error.what();
    }
    return "no failure";
}

}  // namespace plumewise::framework::self_install::test
