#pragma once

#include <string>
#include <string_view>

namespace plumewise::foundation::http {

/// The standard reason phrase of a status ("Not Found" for 404); none for an unregistered number.
std::string_view reason_phrase(int status);

/// The status as messages show it: "404 Not Found", or "599 <unknown status code>".
std::string status_text(int status);

}  // namespace plumewise::foundation::http
