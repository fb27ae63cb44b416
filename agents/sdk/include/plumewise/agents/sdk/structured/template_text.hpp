#pragma once

// Text templates with named slots ("{{ name }}"; "\{{" and "\}}" stand for the braces), and JSON
// printed for people.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace plumewise::agents::sdk::structured {

/// The variables of a template, in order; of two with one name the first counts.
using TemplateVariables = std::vector<std::pair<std::string, std::string>>;

/// "template slot missing: '<name>'"
class TemplateSlotMissing : public std::runtime_error {
public:
    explicit TemplateSlotMissing(std::string name)
        : std::runtime_error("template slot missing: '" + name + "'"), name_(std::move(name)) {}
    const std::string& name() const noexcept { return name_; }

private:
    std::string name_;
};

/// Fills every slot with its variable's value, inserted as it is. An opening pair without a closing
/// one stays text. Throws TemplateSlotMissing with the trimmed name.
std::string render_template(std::string_view text, const TemplateVariables& variables);

/// `text` with every "{{" and "}}" escaped, so that render_template gives back `text` itself.
std::string escape_template_text(std::string_view text);

/// Two blanks per level, object members in ascending order of their names; text that is not UTF-8
/// is replaced rather than refused.
std::string to_pretty_json(const nlohmann::json& value);

}  // namespace plumewise::agents::sdk::structured
