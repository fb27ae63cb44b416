/*
 * Matches request paths to registered patterns and runs the handler for the method. Registration
 * fills routes_ with parsed patterns; dispatch decodes the path, picks the most specific matching
 * route, binds its parameters and calls the handler. A nest hands the remaining path to an inner
 * handler, which may be another router. Copies of a router share their Route objects, so code that
 * changes one has to copy it first. Mistakes in registration throw std::logic_error, while request
 * errors become responses.
 */
#include "plumewise/framework/api/router.hpp"

#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "plumewise/framework/api/request_target.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::framework::api {

namespace {

// The numbers are the ranking used by specificity: the lower kind wins, so a literal goes before a
// parameter and a parameter before a rest.
enum class SegmentKind { Literal = 0, Param = 1, Rest = 2 };

struct Segment {
    SegmentKind kind;
    std::string text;  ///< the literal, or the parameter's name
};

// Cuts like decode_path_segments but without decoding, so both give the same segment count for a
// path and an index into one fits the other.
std::vector<std::string_view> split_raw(std::string_view path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return parts;
        path.remove_prefix(slash + 1);
    }
}

std::vector<Segment> parse_template(std::string_view pattern) {
    if (pattern.empty() || pattern.front() != '/') throw std::logic_error("route must start with '/': " + std::string(pattern));
    std::vector<Segment> segments;
    for (std::string_view part : split_raw(pattern)) {
        // "{}" is too short to hold a name and stays a literal.
        if (part.size() > 2 && part.front() == '{' && part.back() == '}') {
            std::string_view name = part.substr(1, part.size() - 2);
            if (name.front() == '*') {
                segments.push_back({SegmentKind::Rest, std::string(name.substr(1))});
            } else {
                segments.push_back({SegmentKind::Param, std::string(name)});
            }
        } else {
            segments.push_back({SegmentKind::Literal, std::string(part)});
        }
    }
    // A rest takes everything after it, so a segment behind it could never be matched.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        if (segments[i].kind == SegmentKind::Rest) throw std::logic_error("{*rest} must end the route: " + std::string(pattern));
    }
    return segments;
}

std::string join_from(const std::vector<std::string>& parts, std::size_t from) {
    return foundation::text::join(std::vector<std::string>(parts.begin() + static_cast<std::ptrdiff_t>(from), parts.end()), "/");
}

}  // namespace

// One pattern with its handlers by method, plus `any` for the methods without one of their own. It
// is held by shared_ptr and may belong to several routers.
struct Router::Route {
    std::string pattern;
    std::vector<Segment> segments;
    std::map<std::string, Handler> methods;
    Handler any;
    /// A nest: its last segment takes any rest, even none, which goes on as the inner path.
    bool nested = false;

    // Vectors compare element by element from the left, so the first differing segment decides:
    // "/items/new" is {0, 0} and beats "/items/{id}", which is {0, 1}.
    std::vector<int> specificity() const {
        std::vector<int> kinds;
        for (const Segment& segment : segments) kinds.push_back(static_cast<int>(segment.kind));
        return kinds;
    }

    bool matches(const std::vector<std::string>& path) const {
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const Segment& segment = segments[i];
            // Outside a nest the rest must hold some text: "/files/{*path}" does not match
            // "/files" or "/files/".
            if (segment.kind == SegmentKind::Rest) return nested || (i < path.size() && !join_from(path, i).empty());
            if (i >= path.size()) return false;
            if (segment.kind == SegmentKind::Literal && path[i] != segment.text) return false;
            if (segment.kind == SegmentKind::Param && path[i].empty()) return false;
        }
        // Reached only without a rest, where a longer path must not match on its beginning alone.
        return segments.size() == path.size();
    }

    void bind_params(const std::vector<std::string>& path, Request& request) const {
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (segments[i].kind == SegmentKind::Param) request.params[segments[i].text] = path[i];
            // A nest's rest has no name and is not bound; dispatch passes it on as the inner path.
            if (segments[i].kind == SegmentKind::Rest && !nested) request.params[segments[i].text] = join_from(path, i);
        }
    }

    std::string allowed_methods() const {
        std::string allow;
        // The map is sorted, so the list comes out in a fixed order such as "GET,POST".
        for (const auto& [method, handler] : methods) {
            if (!allow.empty()) allow += ',';
            allow += method;
        }
        return allow;
    }
};

Router::Router() = default;

// Finds the route with exactly this pattern text or appends a new one, so that several methods of
// one path share a Route. Parameter names count: "/a/{x}" and "/a/{y}" become two routes.
Router::Route& Router::route_at(std::string_view path) {
    for (std::shared_ptr<Route>& existing : routes_) {
        // A nest is never extended, even when its prefix equals the path; the plain route gets an
        // entry of its own.
        if (existing->pattern != path || existing->nested) continue;
        // Routes are shared between copies of a router: change only this one's.
        if (existing.use_count() > 1) existing = std::make_shared<Route>(*existing);
        return *existing;
    }
    auto route = std::make_shared<Route>();
    route->pattern = std::string(path);
    route->segments = parse_template(path);
    routes_.push_back(route);
    return *route;
}

Router& Router::route(std::string_view method, std::string_view path, Handler handler) {
    Route& route = route_at(path);
    // emplace leaves an existing handler in place and reports it, which is how a second
    // registration is noticed.
    if (!route.methods.emplace(std::string(method), std::move(handler)).second) {
        throw std::logic_error("route registered twice: " + std::string(method) + " " + std::string(path));
    }
    return *this;
}

Router& Router::route_any(std::string_view path, Handler handler) {
    Route& route = route_at(path);
    if (route.any) throw std::logic_error("route registered twice: " + std::string(path));
    route.any = std::move(handler);
    return *this;
}

Router& Router::nest(std::string_view prefix, Handler inner) {
    // Every path would fall under such a nest.
    if (prefix.empty() || prefix == "/") throw std::logic_error("cannot nest at the root");
    auto route = std::make_shared<Route>();
    route->pattern = std::string(prefix);
    route->segments = parse_template(prefix);
    // The added rest lets the nest "/api" match "/api", "/api/" and "/api/users" alike, and ranks
    // it behind a plain route "/api/users".
    route->segments.push_back({SegmentKind::Rest, ""});
    route->any = std::move(inner);
    route->nested = true;
    routes_.push_back(std::move(route));
    return *this;
}

// Wraps only the handlers registered so far; routes added later, the fallback and the 404 and 405
// answers stay outside the layer.
Router& Router::route_layer(const Layer& layer) {
    for (std::shared_ptr<Route>& route : routes_) {
        // Copied, so that a router merged elsewhere earlier keeps its own handlers.
        auto wrapped = std::make_shared<Route>(*route);
        for (auto& [method, handler] : wrapped->methods) handler = layer(std::move(handler));
        if (wrapped->any) wrapped->any = layer(std::move(wrapped->any));
        route = std::move(wrapped);
    }
    return *this;
}

Router& Router::layer(Layer layer) {
    layers_.push_back(std::move(layer));
    return *this;
}

Router& Router::merge(Router other) {
    // Merging carries over only routes and the fallback, so the other router's layers would be
    // lost without notice.
    if (!other.layers_.empty()) throw std::logic_error("a router with layers of its own cannot be merged");
    for (std::shared_ptr<Route>& incoming : other.routes_) {
        if (incoming->nested) {
            routes_.push_back(std::move(incoming));
            continue;
        }
        for (auto& [method, handler] : incoming->methods) route(method, incoming->pattern, std::move(handler));
        if (incoming->any) route_any(incoming->pattern, std::move(incoming->any));
    }
    // This router's own fallback wins; the other's is taken only when there is none.
    if (!fallback_) fallback_ = std::move(other.fallback_);
    return *this;
}

Router& Router::fallback(Handler handler) {
    fallback_ = std::move(handler);
    return *this;
}

// The layers go around the whole dispatch, so they also see requests that end in a 400, 404 or
// 405. The chain is rebuilt on each call.
Response Router::handle(Request& request) const {
    if (layers_.empty()) return dispatch(request);
    Handler handler = [this](Request& inner) { return dispatch(inner); };
    // Each layer wraps the ones before it, so the last one added runs first.
    for (const Layer& layer : layers_) handler = layer(std::move(handler));
    return handler(request);
}

Response Router::dispatch(Request& request) const {
    const std::optional<std::vector<std::string>> path = decode_path_segments(request.path);
    if (!path) return Response::text(400, "Invalid URL: a path segment is not valid percent-encoded UTF-8");
    // The decoded pairs are dropped; this only makes sure that a bad query is refused before a
    // handler runs.
    if (request.has_query && !decode_query(request.query)) {
        return Response::text(400, "Invalid URL: the query is not valid percent-encoded UTF-8");
    }

    const Route* best = nullptr;
    for (const std::shared_ptr<Route>& route : routes_) {
        // The strict comparison keeps the route registered first when two are equally specific.
        if (route->matches(*path) && (best == nullptr || route->specificity() < best->specificity())) best = route.get();
    }
    if (best == nullptr) return fallback_ ? fallback_(request) : Response::empty(404);
    best->bind_params(*path, request);

    if (best->nested) {
        const std::string outer_path = request.path;
        const std::string outer_nest = request.nest_route;
        // Only the outermost nest sets this, so inner ones keep the path as it was received.
        if (request.received_path.empty()) request.received_path = outer_path;
        request.nest_route += best->pattern;
        const std::vector<std::string_view> raw = split_raw(outer_path);
        request.path = '/';
        // Built from the raw segments, because the inner router decodes them again. The nest
        // "/api" has two segments with its rest, so joining starts at index 1: "/api/users/a%2Fb"
        // goes on as "/users/a%2Fb", and "/api" as "/".
        request.path += join_from(std::vector<std::string>(raw.begin(), raw.end()), best->segments.size() - 1);
        Response response = best->any(request);
        // Put back so that whatever runs after the nest sees the outer path again, while
        // request.route keeps the full pattern the inner router set.
        request.path = outer_path;
        request.nest_route = outer_nest;
        return response;
    }

    auto handler = best->methods.find(request.method);
    // A HEAD handler of its own comes first; GET stands in only when there is none.
    if (handler == best->methods.end() && request.method == "HEAD") handler = best->methods.find("GET");
    // A nest's "/" is the nest itself.
    request.route = request.nest_route.empty() || best->pattern != "/" ? request.nest_route + best->pattern
                                                                       : request.nest_route;
    // A handler for the exact method goes before `any`, and 405 remains for a path that matched
    // with neither.
    if (handler != best->methods.end()) return handler->second(request);
    if (best->any) return best->any(request);
    Response refused = Response::empty(405);
    refused.set_header("Allow", best->allowed_methods());
    return refused;
}

// Uses up the router. The handler shares ownership of it, so the routes live as long as any copy
// of the handler does. Unlike handle, this wraps the layers once, in the same order, and not on
// each request.
Handler Router::into_handler() && {
    auto router = std::make_shared<const Router>(std::move(*this));
    Handler handler = [router](Request& request) { return router->dispatch(request); };
    for (const Layer& layer : router->layers_) handler = layer(std::move(handler));
    return handler;
}

}  // namespace plumewise::framework::api
