#pragma once

namespace plumewise::foundation::containers {

/// One visitor from several lambdas, for std::visit.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace plumewise::foundation::containers
