#pragma once

#include <optional>
#include <string>

namespace plumewise::foundation::platform {

/// The first word of this process's command line as the operating system recorded it (not the
/// argument list a caller hands around), or none when the system gives none.
std::optional<std::string> process_program_word();

}  // namespace plumewise::foundation::platform
