#include "plumewise/core/sources/catalogue_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace plumewise::core::sources {
namespace {

namespace fs = std::filesystem;

TEST(CatalogueRoot, IsTheOutputFolderOrTheFolderAboveClaudePlugin) {
    const struct {
        const char* output;
        const char* root;
    } cases[] = {
        {"/nowhere/repo/.claude-plugin/marketplace.json", "/nowhere/repo"},
        {"/nowhere/repo/marketplace.json", "/nowhere/repo"},
        {"/nowhere/repo/docs/catalogue.json", "/nowhere/repo/docs"},
        {"/nowhere/.claude-plugin/x/marketplace.json", "/nowhere/.claude-plugin/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(catalogue_root(c.output), fs::path(c.root)) << c.output;
}

}  // namespace
}  // namespace plumewise::core::sources
