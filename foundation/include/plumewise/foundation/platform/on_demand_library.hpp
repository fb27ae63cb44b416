#pragma once

// A shared library opened on its first use rather than at start-up. Every library the program
// links is mapped and relocated before main, which costs each command, `--version` included;
// the heavy ones that only some commands need are opened through this instead.

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace plumewise::foundation::platform {

/// A library or one of its symbols that could not be had: "cannot load <soname>: <detail>", where
/// the detail is the loader's text or "no symbol <name>".
class OnDemandLibraryError : public std::runtime_error {
public:
    OnDemandLibraryError(const std::string& soname, std::string detail)
        : std::runtime_error("cannot load " + soname + ": " + detail), detail_(std::move(detail)) {}

    const std::string& detail() const { return detail_; }

private:
    std::string detail_;
};

class OnDemandLibrary {
public:
    /// `soname` is the name the program was built against, e.g. "libcurl.so.4".
    explicit OnDemandLibrary(const char* soname) : soname_(soname) {}
    OnDemandLibrary(const OnDemandLibrary&) = delete;
    OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

    const char* soname() const { return soname_; }

    /// The address of `name`, opening the library first (once; a failed open is tried again on
    /// the next call). Throws OnDemandLibraryError.
    void* symbol(const char* name);

    /// `symbol(name)` as a function of type `Function`.
    template <typename Function>
    Function* function(const char* name) {
        return reinterpret_cast<Function*>(symbol(name));
    }

private:
    const char* soname_;
    std::mutex mutex_;
    // Never closed: the library's objects and callbacks may live until the process ends.
    void* handle_ = nullptr;
};

}  // namespace plumewise::foundation::platform
