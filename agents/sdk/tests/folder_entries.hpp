#pragma once

// How many entries a folder holds: a settings write that left a temporary file behind shows here.

#include <cstddef>
#include <filesystem>
#include <iterator>

namespace plumewise::agents::sdk {

inline std::size_t entries_in(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

}  // namespace plumewise::agents::sdk
