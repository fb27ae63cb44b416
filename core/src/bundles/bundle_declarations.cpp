#include "plumewise/core/bundles/bundle_declarations.hpp"

#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/record_reader.hpp"

namespace plumewise::core::bundles {
namespace {

BundleDependency read_bundle_dependency(const toml::Node& node) {
    BundleDependency bundle;
    toml::RecordReader record(node, "struct BundleDependency");
    record.required("version", bundle.version);
    record.required("artifact", bundle.artifact);
    record.read();
    return bundle;
}

BundleOverrideDeclaration read_override_declaration(const toml::Node& node) {
    BundleOverrideDeclaration declaration;
    toml::RecordReader record(node, "struct BundleOverrideDeclaration");
    record.required("origin", declaration.origin);
    record.read();
    return declaration;
}

}  // namespace

BundleDeclarations deserialize_bundle_declarations(std::string_view text) {
    const ::toml::table document = toml::parse_toml(text);
    BundleDeclarations declarations;
    toml::RecordReader record(toml::Node(document), "struct BundleDeclarations");
    record.optional("bundles", declarations.bundles, toml::map_of(read_bundle_dependency));
    record.optional("overrides", declarations.overrides, toml::map_of(read_override_declaration));
    record.read();
    return declarations;
}

}  // namespace plumewise::core::bundles
