#pragma once

#include <cstddef>
#include <string>

namespace plumewise::foundation::files {

/// `count` characters drawn from A-Z, a-z and 0-9, for names of temporary files and folders that
/// must not collide with those of other processes.
std::string random_letters_and_digits(std::size_t count);

}  // namespace plumewise::foundation::files
