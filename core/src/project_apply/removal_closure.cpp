#include "plumewise/core/project_apply/removal_closure.hpp"

#include <algorithm>
#include <iterator>

namespace plumewise::core::project_apply {

IdSet closure_of(const IdSet& start, const DependencyGraph& graph) {
    IdSet reached = start;
    std::vector<std::string_view> pending(start.begin(), start.end());
    while (!pending.empty()) {
        const std::string_view id = pending.back();
        pending.pop_back();
        const auto found = graph.find(id);
        if (found == graph.end()) continue;
        for (const std::string& dependency : found->second) {
            if (reached.insert(dependency).second) pending.push_back(dependency);
        }
    }
    return reached;
}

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
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(result, result.end()), a.key_comp());
    return result;
}

IdSet set_intersection(const IdSet& a, const IdSet& b) {
    IdSet result;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(result, result.end()), a.key_comp());
    return result;
}

std::vector<std::string> to_list(const IdSet& ids) { return {ids.begin(), ids.end()}; }

std::string join_ids(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) {
        if (!text.empty()) text += ", ";
        text += id;
    }
    return text;
}

}  // namespace plumewise::core::project_apply
