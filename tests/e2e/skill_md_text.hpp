#pragma once

#include <string>

namespace plumewise::e2e {

/// A minimal valid SKILL.md naming `name`, with its version in the metadata block.
inline std::string skill_md(const std::string& name, const std::string& version = "1.0.0") {
    return "---\nname: " + name + "\ndescription: Helps with " + name + "\nmetadata:\n  version: " + version +
           "\n---\n# " + name + "\n";
}

}  // namespace plumewise::e2e
