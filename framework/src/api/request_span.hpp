#pragma once

// The `http.request` span of one answered request: its declared fields, filled as the request
// goes, written to the debug log as one event once the request is answered. No tracing backend
// runs here, so the log is where its fields can be read.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace plumewise::framework::api {

class RequestSpan {
public:
    static constexpr std::string_view kName = "http.request";

    /// Opened before routing: otel.kind, http.request.method and api.surface are set.
    RequestSpan(std::string_view method, std::string_view surface);

    /// After routing: otel.name "{METHOD} {route}" and http.route when a route matched, else
    /// otel.name the method alone.
    void record_route(const std::optional<std::string>& route);
    /// After the response: http.response.status_code, and otel.status_code "ERROR" for 500 to 599.
    void record_status(int status);

    /// `http.request{name=value ...}` with the fields that hold a value, in declared order; texts
    /// quoted, the status code bare.
    std::string render() const;

private:
    struct Field {
        std::string_view name;
        std::optional<std::string> value;
        bool numeric = false;
    };
    Field& at(std::string_view name);

    std::string method_;
    std::array<Field, 8> fields_;
};

}  // namespace plumewise::framework::api
