#pragma once

#include <filesystem>

namespace plumewise::foundation::platform {

/// Where the running program's executable is; an interface so that tests can fail it.
class CurrentExe {
public:
    virtual ~CurrentExe() = default;
    /// Throws std::system_error when the system cannot say.
    virtual std::filesystem::path path() const = 0;
};

/// The executable as the system reports it (/proc/self/exe).
const CurrentExe& system_current_exe();

}  // namespace plumewise::foundation::platform
