/*
 * Set arithmetic over skill ids and a search for the roots that lead to a given id through the
 * dependency graph. Results keep the order of the sets they come from.
 */
#include "plumewise/core/project_apply/removal_closure.hpp"

#include <algorithm>
#include <iterator>
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::core::project_apply {

// Computes a separate closure for each root. With roots a and b, where a depends on c and b on d,
// asking for c gives just a.
std::vector<std::string> roots_reaching(std::string_view id, const IdSet& roots, const DependencyGraph& graph) {
    std::vector<std::string> reaching;
    for (const std::string& root : roots) {
        if (closure_of(IdSet{root}, graph).contains(id)) reaching.push_back(root);
    }
    return reaching;
}

IdSet set_union(const IdSet& a, const IdSet& b) {
    IdSet result = a;
    result.insert(b.begin(), b.end());
    return result;
}

IdSet set_difference(const IdSet& a, const IdSet& b) {
    IdSet result;
    // The algorithm needs both inputs sorted by the comparator it is given, hence the set's own
    // key_comp.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(result, result.end()), a.key_comp());
    return result;
}

IdSet set_intersection(const IdSet& a, const IdSet& b) {
    IdSet result;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(result, result.end()), a.key_comp());
    return result;
}

std::vector<std::string> to_list(const IdSet& ids) { return {ids.begin(), ids.end()}; }

std::string join_ids(const std::vector<std::string>& ids) { return foundation::text::join(ids, ", "); }

}  // namespace plumewise::core::project_apply
