/*
 * Typed readers for parsed arguments. The optional ones give nullopt and the list ones an empty
 * list when a value is absent or has an unsuitable kind, so the two cases look alike to the
 * caller. The required reader keeps them apart and throws instead. Path and format readers are
 * built on the text readers.
 */
#include "plumewise/cli/output/arg_values.hpp"

#include <stdexcept>

namespace plumewise::cli {

namespace {

using Kind = framework::ArgValue::Kind;

bool is_text(const framework::ArgValue& value) { return value.is(Kind::String) || value.is(Kind::Choice); }

}  // namespace

std::optional<std::string> arg_text(const framework::ValidatedArgs& args, std::string_view name) {
    const framework::ArgValue* value = args.get(name);
    if (value == nullptr || !is_text(*value)) return std::nullopt;
    return value->text();
}

// Takes integers only; a float is not rounded but counts as no value.
std::optional<std::int64_t> arg_int(const framework::ValidatedArgs& args, std::string_view name) {
    const framework::ArgValue* value = args.get(name);
    if (value == nullptr || !value->is(Kind::Int)) return std::nullopt;
    return value->int_value();
}

std::optional<double> arg_float(const framework::ValidatedArgs& args, std::string_view name) {
    const framework::ArgValue* value = args.get(name);
    if (value == nullptr) return std::nullopt;
    if (value->is(Kind::Float)) return value->float_value();
    // An integer is accepted as well, so 3 reads as 3.0. Magnitudes above 2 to the 53rd may be
    // rounded.
    if (value->is(Kind::Int)) return static_cast<double>(value->int_value());
    return std::nullopt;
}

std::vector<std::string> arg_text_list(const framework::ValidatedArgs& args, std::string_view name) {
    const framework::ArgValue* value = args.get(name);
    if (value == nullptr) return {};
    // A single text value is treated as a list of one.
    if (is_text(*value)) return {value->text()};
    std::vector<std::string> texts;
    if (!value->is(Kind::List)) return texts;
    for (const framework::ArgValue& item : value->items()) {
        // Items that are not text are skipped, so the result can be shorter than the list.
        if (is_text(item)) texts.push_back(item.text());
    }
    return texts;
}

std::vector<std::filesystem::path> arg_path_list(const framework::ValidatedArgs& args, std::string_view name) {
    std::vector<std::filesystem::path> paths;
    // The temporary list lives until the loop ends, so its strings can be moved into the paths.
    for (std::string& text : arg_text_list(args, name)) paths.emplace_back(std::move(text));
    return paths;
}

const framework::ValidatedArgs& global_args_of(const framework::RunContext& invocation) {
    static const framework::ValidatedArgs none;
    const framework::ValidatedArgs* globals = invocation.global_args();
    return globals != nullptr ? *globals : none;
}

std::optional<OutputFormat> arg_output_format(const framework::ValidatedArgs& args) {
    const std::optional<std::string> text = arg_text(args, "format");
    // Nullopt stands for a missing format here; for text that is present, the result is whatever
    // the parser returns.
    return text ? parse_output_format(std::string_view(*text)) : std::nullopt;
}

std::string required_text(const framework::ValidatedArgs& args, std::string_view name, std::string_view missing,
                          std::string_view not_text) {
    // Presence is tested first because arg_text returns nullopt both for a missing value and for
    // one of another kind, and each has its own message.
    if (!args.contains(name)) throw std::logic_error(std::string(missing));
    std::optional<std::string> text = arg_text(args, name);
    if (!text) throw std::logic_error(std::string(not_text));
    // The optional is local, so its string is moved out and not copied.
    return std::move(*text);
}

}  // namespace plumewise::cli
