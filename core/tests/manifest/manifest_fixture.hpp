#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "plumewise/core/manifest/project_manifest.hpp"
#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/error.hpp"

namespace plumewise::core::manifest::testing {

/// The reader's problem text for `text`, or "no error" when it reads.
inline std::string read_problem(std::string_view text) {
    try {
        deserialize_project_manifest(text);
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::TomlRead);
        return toml::read_problem(error);
    }
    return "no error";
}

/// Reads `text` and renders it as a new document.
inline std::string rewritten(std::string_view text) {
    return serialize_manifest_document(deserialize_project_manifest(text));
}

}  // namespace plumewise::core::manifest::testing
