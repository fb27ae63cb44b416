#pragma once

#include <string>
#include <vector>

#include "plumewise/framework/parser/parser_definition.hpp"

namespace plumewise::framework::help {

/// The plain-text help of the last command of `chain` (root first): about text, usage line,
/// commands, arguments, options with their shown defaults, then the after-help. The long help
/// shows the long about text where the command has one.
std::string render_help(const parser::ParserDefinition& definition, const std::vector<const parser::ParserCommand*>& chain,
                        bool long_help);

}  // namespace plumewise::framework::help
