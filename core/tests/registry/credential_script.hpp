#pragma once

#include <filesystem>
#include <string>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::test {

/// Writes an executable shell script `name` with `body` into the scratch folder; its path.
inline std::filesystem::path write_script(const testing::ScratchDir& scratch, const std::string& name,
                                          const std::string& body) {
    const std::filesystem::path path = scratch.write(name, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

}  // namespace plumewise::core::test
