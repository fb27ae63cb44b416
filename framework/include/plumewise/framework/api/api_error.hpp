#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "plumewise/framework/api/request.hpp"

namespace plumewise::framework::api {

/// The API layer's one failure. A refused request carries the status and the plain text that
/// answer it; a refused set-up carries its code (E014 to E019); a failed bind the system's reason.
class ApiError : public std::runtime_error {
public:
    enum class Kind {
        Refusal,  ///< a request that does not fit the route: answered, the server goes on
        SetUp,    ///< "{code}: {message}"
        Bind,     ///< the operating system's text
    };

    static ApiError refusal(int status, const std::string& text);
    /// 400 "Failed to read the query string: {reason}"
    static ApiError query_refusal(const std::string& reason);
    static ApiError set_up(std::string_view code, std::string message);
    static ApiError bind(const std::string& reason);

    Kind kind() const noexcept { return kind_; }
    /// The answer's status: a refusal's own, 500 otherwise.
    int status() const noexcept { return status_; }
    /// A refused set-up's code, or empty.
    std::string_view code() const noexcept { return code_; }
    /// A refused set-up's message without its code.
    const std::string& message() const noexcept { return message_; }
    /// ApiServerError { code: "E014", message: "..." }
    std::string debug_text() const;
    /// The plain-text answer of the failure.
    Response response() const { return Response::text(status_, what()); }

private:
    ApiError(Kind kind, int status, const std::string& text, std::string_view code = {}, std::string message = {});

    Kind kind_;
    int status_;
    std::string_view code_;
    std::string message_;
};

}  // namespace plumewise::framework::api
