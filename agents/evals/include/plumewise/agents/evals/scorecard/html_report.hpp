#pragma once

// The scorecard as one self-contained HTML page: styles, fonts and the scorecards themselves
// inside it, nothing loaded from elsewhere, no script run.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/agents/evals/scorecard/scorecard_document.hpp"

namespace plumewise::agents::evals::scorecard {

/// The page of `cards`, oldest first; the last is the one the page is about, and two or more add
/// the Progress charts. `links` makes existing run folders file:// links. Throws
/// errors::EvalError Scorecard (EVAL_SCORECARD_NO_INPUT, EVAL_SCORECARD_RENDER).
std::string render_scorecard_html(std::span<const Scorecard> cards, bool no_reasoning, bool links);

/// Replaces `output` whole with `page`; its folder must exist, and a failed write leaves an earlier
/// report as it was. Throws errors::EvalError Scorecard (EVAL_SCORECARD_WRITE).
void write_scorecard_page(const std::filesystem::path& output, std::string_view page);

/// `text` with & < > " ' written as entities.
std::string html_escape(std::string_view text);

/// The escaped path, as a file:// link when `links` is set and `path` is an existing folder. The
/// link is made from the path's absolute form, so relative run folders point where they lie.
std::string render_path_link(const std::filesystem::path& path, bool links);

/// The file:// URL of `shown` (a path as displayed, already absolute): "\" as "/", and every byte
/// but letters, digits and -./:_~ percent-encoded.
std::string file_url(std::string_view shown);

/// "agent · model", the agent alone, or "N targets".
std::string scorecard_title(const Scorecard& card);

/// Removes every "reasoning" member at any depth.
void strip_reasoning(nlohmann::json& value);

}  // namespace plumewise::agents::evals::scorecard
