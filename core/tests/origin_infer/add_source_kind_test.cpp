#include "plumewise/core/origin_infer/add_source_kind.hpp"

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::origin_infer {
namespace {

using Kind = AddSourceKind::Kind;

std::string name_of(Kind kind) {
    switch (kind) {
        case Kind::LocalZip: return "LocalZip";
        case Kind::LocalFolder: return "LocalFolder";
        case Kind::Git: return "Git";
        case Kind::ZipUrl: return "ZipUrl";
        case Kind::Registry: return "Registry";
    }
    return "?";
}

TEST(AddSourceKind, ClassifiesSourcesWithAndWithoutAType) {
    const plumewise::testing::ScratchDir scratch;
    const std::string folder = scratch.write("pptx/SKILL.md", "").parent_path().string();
    const std::string archive = scratch.write("tool.zip", "").string();
    struct Case {
        std::string source;
        std::optional<std::string> type;
        Kind kind;
    };
    const Case cases[] = {
        {"pptx", std::nullopt, Kind::Registry},
        {"acme/pptx@1.2.0", std::nullopt, Kind::Registry},
        {folder, std::nullopt, Kind::LocalFolder},
        {archive, std::nullopt, Kind::LocalZip},
        {" pptx", std::nullopt, Kind::LocalFolder},  // the blank is kept: no identifier
        {"https://example.com/a/skill.ZIP?sig=1", std::nullopt, Kind::ZipUrl},
        {"https://example.com/a/repo.git", std::nullopt, Kind::Git},
        {"git://example.com/repo", std::nullopt, Kind::Git},
        {"ssh://example.com/repo", std::nullopt, Kind::LocalFolder},
        {"./missing.zip", std::nullopt, Kind::LocalZip},
        {"./missing.ZIP", std::nullopt, Kind::LocalFolder},
        {"C:\\skills\\x", std::nullopt, Kind::LocalFolder},
        {"pptx", "registry", Kind::Registry},
        {"./skills", "git", Kind::Git},
        {"pptx", "github", Kind::Git},
        {"pptx", "local", Kind::LocalFolder},
        {"pptx.zip", "local", Kind::LocalZip},
        {"pptx", "zip", Kind::Registry},  // an unknown type falls back on the classification
    };
    for (const Case& item : cases) {
        const AddSourceKind kind = resolve_add_source_kind(item.source, item.type);
        EXPECT_EQ(name_of(kind.kind), name_of(item.kind)) << item.source << " " << item.type.value_or("-");
        EXPECT_EQ(kind.source, item.source);
    }
}

}  // namespace
}  // namespace plumewise::core::origin_infer
