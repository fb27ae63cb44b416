#pragma once

// The framework's router: routes are path templates with one handler per method, matched on the
// raw path split into segments and then decoded. A known path asked with another method answers
// 405, an unknown path an empty 404 (or the fallback).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/framework/api/request.hpp"

namespace plumewise::framework::api {

/// Templates are "/" followed by segments joined with "/": a literal, "{name}" (one non-empty
/// segment) or, last, "{*name}" (the non-empty rest of the path). Where several templates match,
/// literal segments win over parameters and parameters over the rest, from the left; for equal
/// templates the first registered wins.
class Router {
public:
    Router();

    /// Registers `handler` for `method` at `path`. A method registered twice at one path is a
    /// programming error (std::logic_error).
    Router& route(std::string_view method, std::string_view path, Handler handler);
    /// Registers `handler` for every method at `path`.
    Router& route_any(std::string_view path, Handler handler);
    /// Hands `prefix` and every path below it to `inner` with the prefix removed from the path
    /// ("/" when nothing is left).
    Router& nest(std::string_view prefix, Handler inner);
    /// Wraps the handler of every route registered so far, and only those: later routes and the
    /// 404 and 405 answers stay unwrapped.
    Router& route_layer(const Layer& layer);
    /// Wraps everything the router answers, the 404 and 405 answers and the fallback included.
    Router& layer(Layer layer);
    /// Adds the routes of `other` (which has no layer() of its own); a template present in both
    /// serves the methods of both.
    Router& merge(Router other);
    /// Answers what no route matches, instead of the empty 404.
    Router& fallback(Handler handler);

    /// Answers `request`; a path segment that does not decode to UTF-8, or such a query, is 400.
    Response handle(Request& request) const;
    /// The router as one handler (shared, so copies are cheap).
    Handler into_handler() &&;

private:
    struct Route;
    Route& route_at(std::string_view path);
    Response dispatch(Request& request) const;

    std::vector<std::shared_ptr<Route>> routes_;
    Handler fallback_;
    std::vector<Layer> layers_;
};

}  // namespace plumewise::framework::api
