#pragma once

// The error an action throws, as a test compares it: its kind and its display text.

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace plumewise::agents::sdk {

template <class Error>
struct Caught {
    typename Error::Kind kind{};
    std::string message;
};

/// What `action` threw; fails the test, and gives an empty message, when it threw no `Error`.
template <class Error>
Caught<Error> caught(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return {error.kind(), error.what()};
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

}  // namespace plumewise::agents::sdk
