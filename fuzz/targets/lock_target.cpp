// The project and global lock readers over any text: a lock or the lock's configuration error,
// nothing else. A project lock that reads must also come back the same from the text its writer
// makes of it, and a "3.0" one the same from the TOML reader alone, whichever way loading read it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/lock/git_origin_rewrite.hpp"
#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/lock/project_lock.hpp"

namespace {

// The records the TOML reader reads from the text, without loading's checks; none when it refuses.
std::optional<plumewise::core::lock::ProjectLock> toml_read(std::string_view text) {
    try {
        return plumewise::core::lock::ProjectLock::parse(text);
    } catch (const plumewise::core::ServiceError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plumewise::core::lock;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const ProjectLock lock = ProjectLock::load_text(text);
        const std::string written = lock.serialize();
        if (ProjectLock::load_text(written) != lock) {
            std::cerr << "the project lock reads back differently from its own text:\n" << written;
            std::abort();
        }
        if (std::optional<ProjectLock> parsed = toml_read(text); parsed && parsed->metadata.version == kLockFormatVersion) {
            migrate_lock_git_origins(parsed->skills);
            if (*parsed != lock) {
                std::cerr << "the project lock loads otherwise than the TOML reader reads it:\n" << parsed->serialize();
                std::abort();
            }
        }
    } catch (const plumewise::core::ServiceError& error) {
        if (error.kind() != plumewise::core::ServiceError::Kind::Config) throw;
    }
    try {
        GlobalLock::load_text(text);
    } catch (const plumewise::core::ServiceError& error) {
        if (error.kind() != plumewise::core::ServiceError::Kind::Config) throw;
    }
    return 0;
}
