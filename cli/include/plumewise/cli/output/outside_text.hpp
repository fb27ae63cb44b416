#pragma once

// Text the program shows but did not write (a skill's name and description, a server's answer):
// a terminal acts on the control characters it may hold (colours, titles, a carriage return
// that overwrites the line), so the text, table, grid and XML forms write them as escapes.

#include <string>
#include <string_view>

namespace plumewise::cli::output {

/// `text` with each control character (C0 but tab and line feed, DEL, C1) as a "\u001b"-style
/// escape, as the JSON form writes it; everything else as it is.
std::string escape_controls(std::string_view text);

/// escape_controls for one cell of a table or grid row, which must stay on its line: line breaks
/// show as spaces and trailing white space is left out.
std::string cell_text(std::string_view text);

/// cell_text without its copy where `text` needs no change but its trailing white space cut (most
/// texts): the cell viewing `text`, with `changed` left empty; else the cell is written into
/// `changed`, which the view is of.
std::string_view cell_view(std::string_view text, std::string& changed);

}  // namespace plumewise::cli::output
