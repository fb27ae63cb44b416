#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace plumewise::testing {

/// Everything below `root` by relative path: a file as its content, a folder as "<dir>", a link
/// as "-> " and its target (never entered). The record of skill folders' stat signatures
/// (".plumewise/skill-signatures"), a cache, is left out.
std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root);

}  // namespace plumewise::testing
