// The project and global lock readers over any text: a lock or the lock's configuration error,
// nothing else. A project lock that reads must also come back the same from the text its writer
// makes of it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "plumewise/core/lock/global_lock.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/lock/project_lock.hpp"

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
