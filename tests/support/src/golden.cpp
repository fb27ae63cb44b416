/*
 * Compares text with a stored golden file, or rewrites that file when PLUMEWISE_UPDATE_GOLDEN is
 * set.
 */
#include "plumewise/testing/golden.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::testing {

std::filesystem::path golden_file(std::string_view name) { return std::filesystem::path(PLUMEWISE_GOLDEN_DIR) / name; }

void expect_golden(const std::string& text, std::string_view name) {
    const std::filesystem::path file = golden_file(name);
    // Being set is enough, even to an empty value. Nothing is compared then, so a wrong text
    // becomes the new expectation.
    if (std::getenv("PLUMEWISE_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(file, std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(text, read_file(file)) << file.string();
}

}  // namespace plumewise::testing
