/*
 * Reads parsed arguments by name and falls back to a default when a value is absent or of another
 * kind, so callers need no checks of their own. Text readers share one lookup, and the helpers for
 * global options apply the same readers to the invocation's global arguments.
 */
#include "plumewise/cli/output/arg_access.hpp"

namespace plumewise::cli {

namespace {

// Returns a pointer into args, valid only as long as args is, or null when the value is absent or
// is neither a string nor a choice.
const std::string* text_value(const framework::ValidatedArgs& args, std::string_view name) {
    const framework::ArgValue* value = args.get(name);
    if (value == nullptr) return nullptr;
    if (!value->is(framework::ArgValue::Kind::String) && !value->is(framework::ArgValue::Kind::Choice)) return nullptr;
    return &value->text();
}

// The static object lets a reference to it outlive the call.
const framework::ValidatedArgs& no_values() {
    static const framework::ValidatedArgs empty;
    return empty;
}

}  // namespace

bool arg_flag(const framework::ValidatedArgs& args, std::string_view name) {
    const framework::ArgValue* value = args.get(name);
    // An absent flag and a value that is not boolean both read as false.
    return value != nullptr && value->is(framework::ArgValue::Kind::Bool) && value->bool_value();
}

std::optional<std::filesystem::path> arg_path(const framework::ValidatedArgs& args, std::string_view name) {
    const std::string* text = text_value(args, name);
    if (text == nullptr) return std::nullopt;
    return std::filesystem::path(*text);
}

std::string arg_text_or_empty(const framework::ValidatedArgs& args, std::string_view name) {
    return arg_text_or(args, name, "");
}

std::string arg_text_or(const framework::ValidatedArgs& args, std::string_view name, std::string_view fallback) {
    const std::string* text = text_value(args, name);
    return text != nullptr ? *text : std::string(fallback);
}

const framework::ValidatedArgs& global_args_of(const framework::RunContext& invocation) {
    const framework::ValidatedArgs* globals = invocation.global_args();
    return globals != nullptr ? *globals : no_values();
}

std::optional<std::filesystem::path> global_skills_dir(const framework::RunContext& invocation) {
    return arg_path(global_args_of(invocation), "skills-dir");
}

bool global_scope_option(const framework::RunContext& invocation) {
    return arg_flag(global_args_of(invocation), "global");
}

}  // namespace plumewise::cli
