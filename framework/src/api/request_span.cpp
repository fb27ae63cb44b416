/*
 * Collects the fields of one request's span and renders them as a single line of text. All fields
 * are declared in the constructor, some still without a value; the record calls fill them in by
 * name, and render writes out those that have one.
 */
#include "api/request_span.hpp"

#include <stdexcept>

#include "plumewise/foundation/text/debug_text.hpp"

namespace plumewise::framework::api {

// The order of this list is the order render writes. Only the status code is marked numeric, which
// keeps it unquoted.
RequestSpan::RequestSpan(std::string_view method, std::string_view surface)
    : method_(method),
      fields_{{{"otel.name"},
               {"otel.kind", "server"},
               {"otel.status_code"},
               {"http.request.method", std::string(method)},
               {"http.route"},
               {"http.response.status_code", std::nullopt, true},
               {"api.surface", std::string(surface)},
               // Declared for the command line's probes; this layer never sets it.
               {"cli.probe"}}} {}

RequestSpan::Field& RequestSpan::at(std::string_view name) {
    for (Field& field : fields_) {
        if (field.name == name) return field;
    }
    // The set of fields is fixed, so an unknown name is a mistake in the calling code, not in the
    // request.
    throw std::logic_error("undeclared span field: " + std::string(name));
}

void RequestSpan::record_route(const std::optional<std::string>& route) {
    // The route is the pattern, not the path sent: "GET /items/{id}" rather than "GET /items/7".
    at("otel.name").value = route ? method_ + " " + *route : method_;
    if (route) at("http.route").value = *route;
}

void RequestSpan::record_status(int status) {
    at("http.response.status_code").value = std::to_string(status);
    if (status >= 500 && status <= 599) at("otel.status_code").value = "ERROR";
}

std::string RequestSpan::render() const {
    std::string text = std::string(kName) + "{";
    bool first = true;
    for (const Field& field : fields_) {
        // A field never recorded is left out altogether, not written as empty.
        if (!field.value) continue;
        if (!first) text += ' ';
        first = false;
        text += std::string(field.name) + "=" + (field.numeric ? *field.value : foundation::text::debug_quoted(*field.value));
    }
    return text + "}";
}

}  // namespace plumewise::framework::api
