/*
 * Converts origins and git refs between TOML nodes and the model types. Reading starts at
 * read_origin, which takes the `type` tag from the table and passes that same table to the reader
 * of the chosen kind; each reader binds its fields to a RecordReader and then runs it. Writing
 * goes the other way: origin_table sets the tag and visits the stored alternative to add its keys.
 * Values refused by the model's own checks are reported at the node they came from.
 */
#include "plumewise/core/model/origin_toml.hpp"

#include <array>

#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/model/zip_url_origin.hpp"
#include "plumewise/core/toml/toml_record.hpp"
#include "plumewise/core/toml/variants.hpp"

namespace plumewise::core::model {

namespace {

using toml::Node;
using toml::TableNode;

// read_origin pairs these texts with the kinds by index, so reordering them here without changing
// that list would swap the meaning of the tags.
constexpr std::array<std::string_view, 4> kTags = {"git", "local", "zip-url", "repository"};
constexpr std::string_view kCommitIdExpectation = "a full commit id of 40 or 64 hexadecimal digits";

/// Runs a check of the node's text, reporting its refusal at `node`.
template <class Check>
auto checked_at(const Node& node, Check check) {
    // Only ServiceError is turned into a failure of the node; other exceptions pass through
    // unchanged. The handler has no value to return, so it relies on fail not returning.
    try {
        return check();
    } catch (const ServiceError& error) {
        node.fail(error.detail());
    }
}

foundation::semver::VersionReq read_version(const Node& node) {
    // The text is read outside the check, so a node that is not a string fails with its own error
    // and only the parser's refusal is reworded.
    std::string text = node.string();
    return checked_at(node, [&] { return parse_version_requirement(text); });
}

GitRef read_git_ref_table(const TableNode& table) {
    // The single key chooses the kind and its value carries the name, so an empty table or one
    // with two keys is refused before the entry is taken.
    if (table.size() != 1) table.node().fail_invalid_type(kGitRefTableExpectation);
    const auto entry = table.entries().front();
    // An unknown key is reported at the whole table, since the entry's own node stands for the
    // value.
    GitRef::Kind kind = checked_at(table.node(), [&] { return git_ref_kind_from_key(entry.key); });
    switch (kind) {
        case GitRef::Kind::Default:
            // The default kind has no name to carry, so its value must be a table without entries.
            if (!entry.value.table("an empty map").empty()) entry.value.fail_invalid_value("an empty map");
            return GitRef::default_branch();
        case GitRef::Kind::Branch: return GitRef::branch(entry.value.string());
        case GitRef::Kind::Tag: return GitRef::tag(entry.value.string());
        case GitRef::Kind::Commit: return GitRef::commit(read_commit_id(entry.value));
    }
    // Each case above returns, so only a kind outside them gets here.
    return GitRef::default_branch();
}

Origin read_variant_keys(Origin::Kind kind, const TableNode& table) {
    switch (kind) {
        case Origin::Kind::Git: return read_git_origin(table);
        case Origin::Kind::Local: return read_local_origin(table);
        case Origin::Kind::ZipUrl: return read_zip_url_origin(table);
        case Origin::Kind::Repository: return read_repository_origin(table);
    }
    throw std::logic_error("origin kind without a reader");
}

// Visitor that adds the keys of one alternative to a table owned by the caller. A default ref, a
// missing subdir or version and a false editable flag are left out, which fits the reader, where
// those keys are optional. std::visit needs an overload for each alternative, so a new one without
// its overload does not compile.
struct TableWriter {
    toml::Table& out;

    void operator()(const GitOrigin& git) const {
        out.set("url", git.url);
        if (!git.ref.is_default()) out.set("ref", git_ref_table(git.ref));
        if (git.subdir) out.set("subdir", toml::path_value(*git.subdir));
    }
    void operator()(const LocalOrigin& local) const {
        out.set("path", toml::path_value(local.path));
        if (local.editable) out.set("editable", true);
    }
    void operator()(const ZipUrlOrigin& zip) const { out.set("url", zip.url); }
    void operator()(const RepositoryOrigin& repository) const {
        out.set("repo", repository.repo);
        out.set("skill", repository.skill);
        if (repository.version) out.set("version", repository.version->to_string());
    }
};

bool is_date_or_time(toml::ValueKind kind) {
    return kind == toml::ValueKind::Date || kind == toml::ValueKind::Time || kind == toml::ValueKind::DateTime;
}

void make_inline(toml::Table& table) {
    table.set_inline(true);
    for (const auto& entry : table) {
        // Only tables held directly as values are followed, such as the `ref` table of a git
        // origin; tables inside arrays keep their form.
        if (auto* nested = table.find(entry.key)->get_if<toml::Table>()) make_inline(*nested);
    }
}

}  // namespace

Origin read_origin(const Node& node) {
    // A date-time stands where a tagged table could; it has no tag to read.
    if (is_date_or_time(node.kind())) node.fail("missing field `type`");
    TableNode table = node.table(kOriginExpectation);
    Origin::Kind kind = toml::read_tag(table, "type", toml::EnumNames<Origin::Kind>{
                                                          {Origin::Kind::Git, kTags[0]},
                                                          {Origin::Kind::Local, kTags[1]},
                                                          {Origin::Kind::ZipUrl, kTags[2]},
                                                          {Origin::Kind::Repository, kTags[3]},
                                                      },
                                       toml::VariantForm::NameOrIndex);
    return read_variant_keys(kind, table);
}

GitOrigin read_git_origin(const TableNode& table) {
    GitOrigin git;
    toml::RecordReader record(table.node(), "struct variant Origin::Git");
    record.required("url", git.url);
    // A missing `ref` leaves the value GitRef starts with, and one that is present goes through
    // read_git_ref, which takes both the string and the table form.
    record.optional("ref", git.ref, read_git_ref);
    record.optional("subdir", git.subdir);
    record.read();
    return git;
}

LocalOrigin read_local_origin(const TableNode& table) {
    LocalOrigin local;
    toml::RecordReader record(table.node(), "struct variant Origin::Local");
    record.required("path", local.path);
    record.optional("editable", local.editable);
    record.read();
    return local;
}

ZipUrlOrigin read_zip_url_origin(const TableNode& table) {
    ZipUrlOrigin zip;
    toml::RecordReader record(table.node(), "struct variant Origin::ZipUrl");
    record.required("url", zip.url);
    record.read();
    // The url is checked only after read() has filled it, and a refusal is reported at the table
    // rather than at the url's own node.
    return checked_at(table.node(), [&] { return make_zip_url_origin(std::move(zip.url)); });
}

RepositoryOrigin read_repository_origin(const TableNode& table) {
    RepositoryOrigin repository;
    toml::RecordReader record(table.node(), "struct variant Origin::Repository");
    record.required("repo", repository.repo);
    record.required("skill", repository.skill);
    // Passing read_version makes a malformed requirement fail at the version node itself.
    record.optional("version", repository.version, read_version);
    record.read();
    return repository;
}

// A ref comes either as a string, interpreted by git_ref_from_string, or as a table with one key.
// Any other kind of value is a type error.
GitRef read_git_ref(const Node& node) {
    if (node.kind() == toml::ValueKind::String) {
        std::string text = node.string();
        return checked_at(node, [&] { return git_ref_from_string(text); });
    }
    if (node.kind() != toml::ValueKind::Table) node.fail_invalid_type(kGitRefExpectation);
    return read_git_ref_table(node.table());
}

// Serves the table form of a ref, where the kind is already known to be a commit; the string form
// does not pass through here.
std::string read_commit_id(const Node& node) {
    std::string text = node.string();
    if (!is_full_commit_id(text)) node.fail_invalid_value(kCommitIdExpectation);
    return text;
}

// The result can be read back by read_origin only while origin_tag yields the same texts as kTags.
toml::Table origin_table(const Origin& origin) {
    toml::Table table;
    table.set("type", origin_tag(origin.kind()));
    std::visit(TableWriter{table}, origin.value());
    return table;
}

toml::Value origin_inline(const Origin& origin) {
    toml::Table table = origin_table(origin);
    // Marking the outer table alone is not enough: a git origin may hold a `ref` table, and TOML
    // has no way to place a standard table inside an inline one.
    make_inline(table);
    return table;
}

// Builds the one-key form that read_git_ref_table expects, with the kind as key and the name as
// value. TableWriter calls it only for refs that are not the default, since the reader wants an
// empty table for that kind.
toml::Table git_ref_table(const GitRef& ref) {
    toml::Table table;
    table.set(std::string(git_ref_kind_name(ref.kind())), ref.name());
    return table;
}

}  // namespace plumewise::core::model
