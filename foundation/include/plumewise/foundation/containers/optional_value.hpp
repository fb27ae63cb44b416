#pragma once

// The type an optional field holds, so that readers can bind `T` and `std::optional<T>` fields
// with the same reader of `T`.

#include <optional>

namespace plumewise::foundation::containers {

template <class T>
struct optional_value {
    using type = T;
};
template <class T>
struct optional_value<std::optional<T>> {
    using type = T;
};
template <class T>
using optional_value_t = typename optional_value<T>::type;

}  // namespace plumewise::foundation::containers
