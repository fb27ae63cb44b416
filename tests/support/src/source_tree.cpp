/*
 * Resolves a path against the source folder compiled into the tests; an absolute argument replaces
 * it.
 */
#include "plumewise/testing/source_tree.hpp"

namespace plumewise::testing {

std::filesystem::path source_file(std::string_view relative) { return std::filesystem::path(PLUMEWISE_SOURCE_DIR) / relative; }

}  // namespace plumewise::testing
