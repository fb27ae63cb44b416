/*
 * Puts a binary in place by filling a staging file beside the destination and then renaming it, so
 * that the slow copying never touches the destination itself. On Windows an existing binary is
 * first renamed aside, and put back if the new one cannot take its place. File operations of the
 * replacement go through FileOps, whose error codes become place_binary errors. The paths and
 * timestamps that accompany an install are also made here.
 */
#include "plumewise/framework/self_install/replace_binary.hpp"

#include <unistd.h>

#include <ctime>

#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

// Appends to the whole native path and keeps the extension: "tool.exe" with ".old" becomes
// "tool.exe.old".
fs::path with_suffix(const fs::path& path, const std::string& suffix) { return fs::path(path.native() + suffix); }

// The staging file, filled from the source and given back (moved) or deleted (copied) when
// the replacement fails.
class Staging {
public:
    // The staging file shares the destination's directory so that the final rename stays on one
    // filesystem, where it needs no copying. The process id keeps two running installers apart:
    // for "bin/tool" and process 42 the path is "bin/.tool.tmp-42".
    Staging(const fs::path& source, const fs::path& destination, bool move_source, FileOps& ops)
        : source_(source),
          destination_(destination),
          path_(destination.parent_path() /
                ("." + foundation::text::to_utf8_lossy(destination.filename().native()) + ".tmp-" + std::to_string(::getpid()))),
          move_source_(move_source),
          ops_(ops) {}

    const fs::path& path() const { return path_; }

    void fill() {
        // A file may remain from an earlier process with the same id. Failure is ignored, since
        // usually there is nothing to remove.
        static_cast<void>(ops_.remove(path_));
        if (move_source_) {
            // Rename fails across filesystems, so copying is the fallback. The source is removed
            // only after the copy has succeeded; a failed copy leaves it where it was.
            if (!ops_.rename(source_, path_)) return;
            if (const std::error_code error = ops_.copy(source_, path_)) fail_copy(error);
            static_cast<void>(ops_.remove(source_));
            return;
        }
        if (const std::error_code error = ops_.copy(source_, path_)) fail_copy(error);
    }

    // Must be called only after fill() has succeeded. It never returns, which is why its callers
    // continue without a return of their own.
    [[noreturn]] void discard_and_throw(std::error_code error) {
        if (move_source_) {
            static_cast<void>(ops_.rename(path_, source_));
        } else {
            static_cast<void>(ops_.remove(path_));
        }
        throw SelfInstallError::place_binary(destination_, error.message());
    }

private:
    [[noreturn]] void fail_copy(std::error_code error) {
        static_cast<void>(ops_.remove(path_));
        throw SelfInstallError::place_binary(destination_, error.message());
    }

    fs::path source_;
    fs::path destination_;
    fs::path path_;
    bool move_source_;
    // Held by reference, so the FileOps object must outlive the Staging.
    FileOps& ops_;
};

// A running Windows executable cannot be overwritten, but it can be renamed out of the way.
void swap_aside(Staging& staging, const fs::path& destination, FileOps& ops, ReplaceOutcome& outcome) {
    fs::path aside = with_suffix(destination, ".old");
    static_cast<void>(ops.remove(aside));
    // An older copy that could not be removed, perhaps because it is still running, keeps its
    // name, and this one gets a name with the process id.
    if (ops.exists(aside)) aside = with_suffix(destination, ".old." + std::to_string(::getpid()));
    if (const std::error_code error = ops.rename(destination, aside)) staging.discard_and_throw(error);
    if (const std::error_code error = ops.rename(staging.path(), destination)) {
        // Puts the old binary back first, so the user still has a working command when the error
        // is thrown.
        static_cast<void>(ops.rename(aside, destination));
        staging.discard_and_throw(error);
    }
    // Removal can fail while the old binary is running. That does not undo the install; the path
    // is only reported.
    if (ops.remove(aside)) outcome.left_behind = aside;
}

}  // namespace

ReplaceOutcome replace_binary_atomically(const fs::path& source, const fs::path& destination, bool move_source,
                                         foundation::platform::Platform platform, FileOps& ops) {
    ReplaceOutcome outcome;
    // Without this test a binary run from its own install path would be staged over itself, and in
    // move mode it would be taken away first.
    if (ops.exists(destination) && same_path(source, destination, platform)) {
        outcome.already_in_place = true;
        return outcome;
    }
    const fs::path parent = destination.parent_path();
    if (parent.empty()) throw SelfInstallError::place_binary(destination, "destination has no parent");
    if (const std::error_code error = ops.create_directories(parent)) {
        throw SelfInstallError::place_binary(destination, error.message());
    }

    Staging staging(source, destination, move_source, ops);
    staging.fill();
    // Must be read before the rename, after which the destination exists in either case.
    outcome.replaced_existing = ops.exists(destination);
    if (platform == foundation::platform::Platform::Windows && outcome.replaced_existing) {
        swap_aside(staging, destination, ops, outcome);
    } else if (const std::error_code error = ops.rename(staging.path(), destination)) {
        staging.discard_and_throw(error);
    }
    if (platform == foundation::platform::Platform::Windows) ops.remove_zone_identifier(destination);
    return outcome;
}

fs::path prev_binary_path(const fs::path& binary) { return with_suffix(binary, ".prev"); }

std::string utc_timestamp(std::chrono::system_clock::time_point time) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    // Times before 1970 are clamped to zero and give "1970-01-01T00:00:00Z".
    const std::time_t clamped = seconds < 0 ? 0 : static_cast<std::time_t>(seconds);
    std::tm parts{};
    // gmtime_r writes into parts, not into a shared static buffer, so threads do not disturb one
    // another.
    gmtime_r(&clamped, &parts);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text, length);
}

// The clock is passed in as a function, so a caller can supply a fixed time.
std::string utc_timestamp_now(std::chrono::system_clock::time_point (*now)()) { return utc_timestamp(now()); }

}  // namespace plumewise::framework::self_install
