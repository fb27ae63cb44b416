#pragma once

#include <string>
#include <utility>

#include "plumewise/foundation/process/child_process.hpp"

namespace plumewise::foundation::process::test {

/// `script` run by /bin/sh, for tests that need a pipe, a signal or a redirection.
inline ChildCommand shell(std::string script) { return ChildCommand{.argv = {"/bin/sh", "-c", std::move(script)}}; }

}  // namespace plumewise::foundation::process::test
