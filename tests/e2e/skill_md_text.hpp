#pragma once

#include <string>

namespace plumewise::e2e {

/// A minimal valid SKILL.md naming `name`, with its version in the metadata block.
inline std::string skill_md(const std::string& name, const std::string& version = "1.0.0") {
    return "---\nname: " + name + "\ndescription: Helps with " + name + "\nmetadata:\n  version: " + version +
           "\n---\n# " + name + "\n";
}

/// A valid SKILL.md naming `name` whose front matter goes on with `fields` (whole lines).
inline std::string skill_md_with_fields(const std::string& name, const std::string& fields = "") {
    return "---\nname: " + name + "\ndescription: Helps with " + name + "\n" + fields + "---\n# " + name + "\n";
}

/// A SKILL.md naming `name` with its own description, then `body`.
inline std::string described_skill_md(const std::string& name, const std::string& description,
                                      const std::string& body = "Body\n") {
    return "---\nname: " + name + "\ndescription: " + description + "\n---\n" + body;
}

}  // namespace plumewise::e2e
