/*
 * Converts an install receipt to JSON and back. The two directions are written separately, so a
 * key added or renamed in receipt_json must change in parse_install_receipt too, and likewise for
 * the nested source and PATH edits. Those nested records are variants and carry a "kind" tag that
 * selects the alternative. Parsing reads the tag first and then the keys of that kind, while
 * writing picks the form from the held type. Bad input raises JsonReadError, and a path that is
 * not UTF-8 stops the writing.
 */
#include "self_install/install_receipt_json.hpp"

#include <array>
#include <limits>
#include <stdexcept>

#include "plumewise/foundation/json/json_record.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;
namespace ji = foundation::json;
using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

namespace {

// The position is the numeric value of InstallMethod: install_method_name indexes with it and
// read_method casts the index back. The order must follow the enum, and the spellings are stored
// in receipts, so changing one makes existing files unreadable.
constexpr std::array<std::string_view, 8> kMethodNames = {"self-install", "script", "unmanaged", "homebrew",
                                                          "scoop",        "winget", "cargo",     "unknown"};

// For the source kind "svn" the text is: unknown variant `svn`, expected one of `github`, `http`.
// The address of the offending value travels with the error.
[[noreturn]] void fail_unknown_variant(const Json& value, std::string_view name,
                                       const std::vector<std::string_view>& expected) {
    std::string list;
    for (const std::string_view spelling : expected) list += (list.empty() ? "`" : ", `") + std::string(spelling) + "`";
    throw ji::JsonReadError("unknown variant `" + std::string(name) + "`, expected one of " + list, &value);
}

// Optional addresses are left out when unset instead of being written as null. The second branch
// relies on the variant holding one of two types; std::get would throw for a third.
Ordered source_json(const ReceiptSource& source) {
    Ordered object = Ordered::object();
    if (const auto* github = std::get_if<GithubReleaseSource>(&source.origin)) {
        object["kind"] = "github";
        object["repo"] = github->repo;
        if (github->api_base) object["api_base"] = *github->api_base;
    } else {
        const auto& http = std::get<HttpReleaseSource>(source.origin);
        object["kind"] = "http";
        object["base_url"] = http.base_url;
        if (http.latest_url) object["latest_url"] = *http.latest_url;
    }
    object["tag_prefix"] = source.tag_prefix;
    object["asset_template"] = source.asset_template;
    return object;
}

// Visitor with one overload for each kind of PATH edit; std::visit does not compile if an
// alternative has none. The kind texts and keys must match those in read_modification.
struct ModificationJson {
    // The JSON library turns a braced list into an object only when each element is a pair that
    // starts with a string, as it is here.
    Ordered operator()(const EnvFileEdit& edit) const { return {{"kind", "env_file"}, {"file", json_path_text(edit.file)}}; }
    Ordered operator()(const RcLineEdit& edit) const {
        return {{"kind", "rc_line"}, {"file", json_path_text(edit.file)}, {"line", edit.line}};
    }
    Ordered operator()(const FishConfEdit& edit) const {
        return {{"kind", "fish_conf"}, {"file", json_path_text(edit.file)}};
    }
    Ordered operator()(const WindowsUserPathEdit& edit) const {
        return {{"kind", "windows_user_path"}, {"key", edit.key}, {"entry", edit.entry}};
    }
};

// The tag of an internally tagged record, read before the variant's own keys.
std::string read_tag(const Json& value, std::string_view expected) {
    // Anything but an object is rejected before the tag is looked up, with the caller's
    // description of the expected type in the message.
    if (!value.is_object()) ji::fail_invalid_type(value, expected);
    std::string kind;
    ji::RecordReader tag(value, expected);
    tag.required("kind", kind);
    tag.read();
    return kind;
}

// The spelling must match exactly, including case; an unlisted name is an error and is not mapped
// to "unknown".
InstallMethod read_method(const Json& value) {
    const std::string name = ji::as_string(value);
    for (std::size_t i = 0; i < kMethodNames.size(); ++i) {
        if (kMethodNames[i] == name) return static_cast<InstallMethod>(i);
    }
    fail_unknown_variant(value, name, {kMethodNames.begin(), kMethodNames.end()});
}

std::uint32_t read_u32(const Json& value) {
    const std::uint64_t number = ji::as_count(value);
    // The range is checked before narrowing. Without it 4294967296 would wrap to 0 and pass as a
    // different number.
    if (number > std::numeric_limits<std::uint32_t>::max()) {
        throw ji::JsonReadError("invalid value: integer `" + value.dump() + "`, expected u32", &value);
    }
    return static_cast<std::uint32_t>(number);
}

fs::path read_path(const Json& value) { return fs::path(ji::as_string(value)); }

// Reads the object twice: once for the tag, then for the keys of that kind together with the two
// that both kinds share. The tag is declared as ignored in the second pass because it has been
// handled.
ReceiptSource read_source(const Json& value) {
    constexpr std::string_view kExpected = "internally tagged enum ReceiptSource";
    const std::string kind = read_tag(value, kExpected);
    ReceiptSource source;
    ji::RecordReader record(value, kExpected);
    record.ignore("kind");
    if (kind == "github") {
        // emplace must come first: it makes this type the active alternative, and the reference it
        // returns points into source, which is where the record puts the values. It has to stay
        // valid until read() is done.
        auto& github = source.origin.emplace<GithubReleaseSource>();
        record.required("repo", github.repo);
        record.optional("api_base", github.api_base);
    } else if (kind == "http") {
        auto& http = source.origin.emplace<HttpReleaseSource>();
        record.required("base_url", http.base_url);
        record.optional("latest_url", http.latest_url);
    } else {
        // Indexing a const JSON object demands that the key exists; read_tag has already required
        // it.
        fail_unknown_variant(value["kind"], kind, {"github", "http"});
    }
    record.required("tag_prefix", source.tag_prefix);
    record.required("asset_template", source.asset_template);
    record.read();
    return source;
}

PathModification read_modification(const Json& value) {
    constexpr std::string_view kExpected = "internally tagged enum PathModification";
    const std::string kind = read_tag(value, kExpected);
    ji::RecordReader record(value, kExpected);
    record.ignore("kind");
    // These two kinds have the same single key, so they share the reading and differ only in the
    // type returned.
    if (kind == "env_file" || kind == "fish_conf") {
        fs::path file;
        record.required("file", file, read_path);
        record.read();
        if (kind == "env_file") return EnvFileEdit{std::move(file)};
        return FishConfEdit{std::move(file)};
    }
    if (kind == "rc_line") {
        RcLineEdit edit;
        record.required("file", edit.file, read_path);
        record.required("line", edit.line);
        record.read();
        return edit;
    }
    if (kind == "windows_user_path") {
        WindowsUserPathEdit edit;
        record.required("key", edit.key);
        record.required("entry", edit.entry);
        record.read();
        return edit;
    }
    fail_unknown_variant(value["kind"], kind, {"env_file", "rc_line", "fish_conf", "windows_user_path"});
}

}  // namespace

// JSON text has to be UTF-8, while a file name may hold other bytes. Throwing here stops the
// receipt from being written with an altered path; write_install_receipt turns the exception into
// its own error.
std::string json_path_text(const fs::path& path) {
    if (!foundation::text::is_valid_utf8(path.native())) throw std::runtime_error("path contains invalid UTF-8 characters");
    return path.native();
}

// The index is not checked, so the method must be one of the listed enum values.
std::string_view install_method_name(InstallMethod method) { return kMethodNames[static_cast<std::size_t>(method)]; }

// These are the same four methods that have upgrade and removal commands in the hint table; a
// manager added there belongs here too.
bool is_package_manager(InstallMethod method) {
    return method == InstallMethod::Homebrew || method == InstallMethod::Scoop || method == InstallMethod::Winget ||
           method == InstallMethod::Cargo;
}

Ordered receipt_json(const InstallReceipt& receipt) {
    // Both lists are written even when empty, though the parser also accepts a receipt without
    // them.
    Ordered modified = Ordered::array();
    for (const PathModification& edit : receipt.modified_path) modified.push_back(std::visit(ModificationJson{}, edit));
    Ordered completions = Ordered::array();
    for (const fs::path& file : receipt.completions) completions.push_back(json_path_text(file));

    // The ordered object keeps insertion order, so the sequence of these assignments is the
    // sequence of keys in the file.
    Ordered object = Ordered::object();
    object["schema_version"] = receipt.schema_version;
    object["app"] = receipt.app;
    object["version"] = receipt.version;
    object["target"] = receipt.target;
    object["channel"] = receipt.channel;
    object["bin_dir"] = json_path_text(receipt.bin_dir);
    object["binary_path"] = json_path_text(receipt.binary_path);
    object["method"] = install_method_name(receipt.method);
    object["modified_path"] = std::move(modified);
    object["completions"] = std::move(completions);
    object["source"] = source_json(receipt.source);
    object["installed_at"] = receipt.installed_at;
    // Optional values appear only when set, and "system" only when true, so a plain user install
    // has none of these keys. The parser has to keep all four optional.
    if (receipt.previous_version) object["previous_version"] = *receipt.previous_version;
    if (receipt.previous_sha256) object["previous_sha256"] = *receipt.previous_sha256;
    if (receipt.system) object["system"] = true;
    if (receipt.apps_and_features) object["apps_and_features"] = *receipt.apps_and_features;
    return object;
}

InstallReceipt parse_install_receipt(std::string_view text) {
    // Fields go into a fresh receipt, so a failure leaves no half-filled one with the caller. The
    // schema number is only checked to be a 32-bit count here; read_install_receipt decides
    // whether it is supported.
    return ji::read_located(text, [](const Json& document) {
        InstallReceipt receipt;
        ji::RecordReader record(document, "struct InstallReceipt");
        record.required("schema_version", receipt.schema_version, read_u32);
        record.required("app", receipt.app);
        record.required("version", receipt.version);
        record.required("target", receipt.target);
        record.required("channel", receipt.channel);
        record.required("bin_dir", receipt.bin_dir, read_path);
        record.required("binary_path", receipt.binary_path, read_path);
        record.required("method", receipt.method, read_method);
        // list_of turns a reader for one element into a reader for an array, so a wrong element in
        // either list fails the whole receipt.
        record.optional("modified_path", receipt.modified_path, ji::list_of(read_modification));
        record.optional("completions", receipt.completions, ji::list_of(read_path));
        record.required("source", receipt.source, read_source);
        record.required("installed_at", receipt.installed_at);
        record.optional("previous_version", receipt.previous_version);
        record.optional("previous_sha256", receipt.previous_sha256);
        record.optional("system", receipt.system);
        record.optional("apps_and_features", receipt.apps_and_features);
        record.read();
        return receipt;
    });
}

}  // namespace plumewise::framework::self_install
