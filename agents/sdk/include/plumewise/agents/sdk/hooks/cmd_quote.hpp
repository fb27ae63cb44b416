#pragma once

#include <string>
#include <string_view>

namespace plumewise::agents::sdk::hooks {

/// One argument of a hook command line as the Windows command interpreter reads it: unchanged
/// unless it is empty or holds white space or one of "&|<>^()%!,;= and the double quote; then in
/// double quotes with every double quote inside doubled.
std::string quote_cmd_argument(std::string_view argument);

}  // namespace plumewise::agents::sdk::hooks
