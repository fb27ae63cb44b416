/*
 * Turns the validated argument map into plain C++ values for the handlers' options records. Each
 * typed reader looks a name up, checks the kind of the value and only then takes it, so a missing
 * name and a value of the wrong kind give the same result. The required_text pair is the exception
 * and throws. Readers of global options go through global_args_of, the others take the command's
 * own map.
 */
#include "commands/common/command_input.hpp"

#include <limits>
#include <stdexcept>

namespace plumewise::cli::common {

namespace {

using framework::spec::ArgValue;

// Free text and enumeration words are separate kinds that both carry text. A check for String
// alone would make choice options read as absent.
bool holds_text(const ArgValue& value) { return value.is(ArgValue::Kind::String) || value.is(ArgValue::Kind::Choice); }

// Members that are not text are dropped silently, so the result can be shorter than the list.
std::vector<std::string> text_members(const ArgValue::List& items) {
    std::vector<std::string> texts;
    for (const ArgValue& item : items)
        if (holds_text(item)) texts.push_back(item.text());
    return texts;
}

// Static, because global_args_of returns a reference to it that outlives the call.
const framework::spec::ValidatedArgs& no_values() {
    static const framework::spec::ValidatedArgs empty;
    return empty;
}

}  // namespace

GlobalScope read_global_scope(const framework::command::RunContext& invocation) {
    return GlobalScope{.skills_dir = global_skills_dir(invocation), .global = global_scope_option(invocation)};
}

// The null check lives here, so the global readers can look names up without testing for a missing
// map.
const framework::spec::ValidatedArgs& global_args_of(const framework::command::RunContext& invocation) {
    const framework::spec::ValidatedArgs* globals = invocation.global_args();
    return globals != nullptr ? *globals : no_values();
}

std::optional<std::filesystem::path> global_skills_dir(const framework::command::RunContext& invocation) {
    return arg_path(global_args_of(invocation), "skills-dir");
}

bool global_scope_option(const framework::command::RunContext& invocation) {
    return arg_flag(global_args_of(invocation), "global");
}

LifecycleSwitches read_lifecycle_switches(const framework::spec::ValidatedArgs& args) {
    return LifecycleSwitches{.reindex = arg_flag(args, "reindex"),
                             .no_reindex = arg_flag(args, "no-reindex"),
                             .dry_run = arg_flag(args, "dry-run"),
                             .json = arg_flag(args, "json")};
}

// True needs a boolean that is present and true; a text such as "true" reads as false.
bool arg_flag(const framework::spec::ValidatedArgs& args, std::string_view name) {
    const ArgValue* value = args.get(name);
    return value != nullptr && value->is(ArgValue::Kind::Bool) && value->bool_value();
}

std::optional<std::filesystem::path> arg_path(const framework::spec::ValidatedArgs& args, std::string_view name) {
    std::optional<std::string> text = arg_text(args, name);
    if (!text) return std::nullopt;
    return std::filesystem::path(std::move(*text));
}

std::string arg_text_or_empty(const framework::spec::ValidatedArgs& args, std::string_view name) {
    return arg_text_or(args, name, "");
}

// The fallback applies only when there is no text at all: an empty text that was given is returned
// as it is.
std::string arg_text_or(const framework::spec::ValidatedArgs& args, std::string_view name, std::string_view fallback) {
    std::optional<std::string> text = arg_text(args, name);
    return text ? std::move(*text) : std::string(fallback);
}

std::optional<std::string> arg_text(const framework::spec::ValidatedArgs& args, std::string_view name) {
    const ArgValue* value = args.get(name);
    if (value == nullptr || !holds_text(*value)) return std::nullopt;
    return value->text();
}

std::string required_text(const framework::spec::ValidatedArgs& args, std::string_view name, std::string_view fault) {
    return required_text(args, name, fault, fault);
}

std::string required_text(const framework::spec::ValidatedArgs& args, std::string_view name, std::string_view missing,
                          std::string_view not_text) {
    // Presence is tested first, because arg_text answers none both for a missing name and for a
    // value of another kind, and the two have separate fault texts here.
    if (!args.contains(name)) throw std::logic_error(std::string(missing));
    std::optional<std::string> text = arg_text(args, name);
    if (!text) throw std::logic_error(std::string(not_text));
    return std::move(*text);
}

std::optional<std::vector<std::string>> arg_text_list(const framework::spec::ValidatedArgs& args, std::string_view name) {
    const ArgValue* value = args.get(name);
    if (value == nullptr || !value->is(ArgValue::Kind::List)) return std::nullopt;
    std::vector<std::string> texts = text_members(value->items());
    // A list without text members counts as not given, so a caller that gets a list can rely on at
    // least one element.
    if (texts.empty()) return std::nullopt;
    return texts;
}

// Unlike arg_text_list, this accepts a single text and answers with an empty list when there is
// nothing: the text "a" gives {"a"}, an integer gives {}.
std::vector<std::string> arg_text_items(const framework::spec::ValidatedArgs& args, std::string_view name) {
    const ArgValue* value = args.get(name);
    if (value == nullptr) return {};
    if (value->is(ArgValue::Kind::List)) return text_members(value->items());
    if (holds_text(*value)) return {value->text()};
    return {};
}

std::vector<std::filesystem::path> arg_path_items(const framework::spec::ValidatedArgs& args, std::string_view name) {
    std::vector<std::filesystem::path> paths;
    // The list is a temporary owned by this loop, so each text can be moved into its path.
    for (std::string& text : arg_text_items(args, name)) paths.emplace_back(std::move(text));
    return paths;
}

std::optional<std::int64_t> arg_integer(const framework::spec::ValidatedArgs& args, std::string_view name) {
    const ArgValue* value = args.get(name);
    if (value == nullptr || !value->is(ArgValue::Kind::Int)) return std::nullopt;
    return value->int_value();
}

std::optional<double> arg_float(const framework::spec::ValidatedArgs& args, std::string_view name) {
    const ArgValue* value = args.get(name);
    if (value == nullptr) return std::nullopt;
    if (value->is(ArgValue::Kind::Float)) return value->float_value();
    // An integer such as 3 reads as 3.0, so whole numbers need no decimal point. Beyond 2^53 the
    // conversion may round.
    if (value->is(ArgValue::Kind::Int)) return static_cast<double>(value->int_value());
    return std::nullopt;
}

std::optional<std::uint32_t> arg_u32(const framework::spec::ValidatedArgs& args, std::string_view name) {
    const std::optional<std::int64_t> number = arg_integer(args, name);
    // The range is checked in 64 bits before the cast, which would otherwise wrap: 4294967295
    // passes, while 4294967296 would become 0 and -1 would become 4294967295, so both give none.
    if (!number || *number < 0 || *number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

std::optional<output::OutputFormat> arg_output_format(const framework::spec::ValidatedArgs& args, std::string_view name) {
    const std::optional<std::string> text = arg_text(args, name);
    // None can mean that no text was given or that parse_output_format did not accept it; the
    // caller cannot tell which.
    return text ? output::parse_output_format(*text) : std::nullopt;
}

}  // namespace plumewise::cli::common
