#pragma once

#include <string_view>

namespace plumewise::agents::evals::scorecard {

/// The report's style sheet after its font rules; it begins with a line feed.
std::string_view report_style_sheet();

}  // namespace plumewise::agents::evals::scorecard
