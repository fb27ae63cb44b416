/*
 * Tells the user on standard error that a newer release exists, after a run has succeeded. Cheap
 * reasons to stay quiet are checked first, then the install state decides what advice to give, and
 * only then is the latest version taken from a cache file or looked up under a deadline. The
 * result of a lookup, even an empty one, goes back to the cache for later runs. No step may
 * disturb the run: failures end in silence.
 */
#include "app/update_notice.hpp"

#include <unistd.h>

#include <algorithm>
#include <future>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/framework/self_install/release_source.hpp"
#include "plumewise/foundation/semver/semver.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::framework::app {

namespace fs = std::filesystem;
namespace {

// A version text that is not a semantic version means "nothing to compare", never a failure.
std::optional<foundation::semver::Version> version_in(std::string_view text) {
    try {
        return foundation::semver::Version::parse(text);
    } catch (const foundation::semver::SemverError&) {
        return std::nullopt;
    }
}

// The command words of the invocation (the arguments after the program name that are not
// options) begin with one of the excluded paths.
bool names_excluded_command(const UpdateNoticeContext& context, const std::vector<std::string>& args) {
    // Options are dropped wherever they stand, so `app mcp --verbose serve` yields "mcp", "serve"
    // and matches that excluded path.
    std::vector<std::string> words;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!args[i].starts_with('-')) words.push_back(args[i]);
    }
    return std::any_of(context.excluded_paths.begin(), context.excluded_paths.end(), [&](const auto& path) {
        // The length test has to come first, because std::equal would otherwise read past the end
        // of a shorter `words`.
        return path.size() <= words.size() && std::equal(path.begin(), path.end(), words.begin());
    });
}

bool update_checks_disabled(const self_install::SelfInstallContext& context) {
    // Only the presence of a variable counts, so `CI=false` turns the check off as well.
    return context.env("CI").has_value() ||
           context.env(self_install::app_env_prefix(context.app_name) + "_NO_UPDATE_CHECK").has_value();
}

// What the install state contributes: the closing words of the notice, the channel to look up and
// the directory for the cache. Without that directory there is no notice.
struct UpgradeAdvice {
    std::string hint;
    std::string channel;
    std::optional<fs::path> cache_base_dir;
};

std::optional<UpgradeAdvice> upgrade_advice(const UpdateNoticeContext& notice,
                                            const self_install::SelfInstallContext& context) {
    const self_install::InstallStateLookup state = notice.services->load_install_state(context);
    switch (state.outcome) {
        case self_install::InstallStateLookup::Outcome::SelfManaged:
            return UpgradeAdvice{"run `" + foundation::text::join(notice.self_command, " ") + " update`", state.channel,
                                 state.cache_base_dir};
        case self_install::InstallStateLookup::Outcome::PackageManaged:
            // Without a known upgrade command there is nothing to advise, so the notice is
            // dropped.
            if (!state.upgrade_command) return std::nullopt;
            return UpgradeAdvice{"run `" + *state.upgrade_command + "`", "stable", state.cache_base_dir};
        case self_install::InstallStateLookup::Outcome::Unknown:
            return std::nullopt;
    }
    return std::nullopt;
}

std::uint64_t seconds_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge time;
    // it counts as 0 instead.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// A missing, unreadable or malformed cache gives the same empty result, and the caller then looks
// the version up again.
std::optional<CheckCache> read_check_cache(const fs::path& path) {
    try {
        if (const auto text = foundation::files::read_file_if_exists(path)) return parse_check_cache(*text);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void write_check_cache(const fs::path& path, const CheckCache& cache) {
    std::error_code ignored;
    // The error can be ignored, because without the directory the write below fails too and is
    // swallowed there.
    fs::create_directories(path.parent_path(), ignored);
    try {
        foundation::files::write_file_atomically(path, render_check_cache(cache));
    } catch (const std::exception&) {
        // A cache that cannot be written only means the next run looks again.
    }
}

// The release lookup, abandoned when it outlasts the deadline; the lookup's own thread then
// ends on its own time limits.
std::optional<std::string> look_up_latest(const UpdateNoticeContext& notice, const std::string& channel,
                                          const self_install::SelfInstallContext& context) {
    // The promise is shared with the thread, which may still be running when this function has
    // returned. For the same reason the thread captures copies and no references.
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> found = promise->get_future();
    std::thread([promise, services = notice.services, settings = notice.settings, channel, context] {
        try {
            promise->set_value(services->fetch_latest_version(settings, channel, context, kReleaseLookupDeadline));
        } catch (...) {
            // An exception leaving the thread function would end the process, so any failure
            // becomes an empty result.
            promise->set_value(std::nullopt);
        }
    }).detach();
    // Giving up here does not block: unlike a future from std::async, one taken from a promise
    // does not wait in its destructor.
    if (found.wait_for(kReleaseLookupDeadline) != std::future_status::ready) return std::nullopt;
    return found.get();
}

std::optional<std::string> update_notice_text(const UpdateNoticeContext& notice, const std::vector<std::string>& args) {
    if (names_excluded_command(notice, args)) return std::nullopt;
    // Output sent to a file or a pipe gets no notice.
    if (::isatty(STDERR_FILENO) != 1) return std::nullopt;
    const std::optional<self_install::SelfInstallContext> context =
        notice.services->install_context(notice.app_name, notice.version);
    if (!context || update_checks_disabled(*context)) return std::nullopt;
    const std::optional<UpgradeAdvice> advice = upgrade_advice(notice, *context);
    if (!advice) return std::nullopt;

    const std::string current(self_install::without_leading_vs(notice.version));
    const std::optional<foundation::semver::Version> running = version_in(current);
    // A running version that cannot be parsed ends the check before any cache access or lookup.
    if (!running || !advice->cache_base_dir) return std::nullopt;

    const fs::path cache_path = *advice->cache_base_dir / notice.app_name / "update-check.json";
    const std::uint64_t now = seconds_now();
    std::optional<std::string> latest;
    // A fresh entry without a version also skips the lookup, and no notice is shown until it
    // expires.
    if (const auto cache = read_check_cache(cache_path); cache && check_cache_is_fresh(*cache, now)) {
        latest = cache->latest;
    } else {
        // A failed lookup is remembered too, so that an unreachable source costs one wait a day.
        latest = look_up_latest(notice, advice->channel, *context);
        // `now` was taken before the lookup, so the entry's age includes the time spent waiting.
        write_check_cache(cache_path, CheckCache{now, latest});
    }
    if (!latest) return std::nullopt;
    const std::optional<foundation::semver::Version> newest = version_in(*latest);
    // With 1.4.0 running, a latest of 1.4.0 or 1.3.9 stays silent and 1.5.0 gives a notice.
    // Precedence also ranks 1.5.0-rc.1 below 1.5.0.
    if (!newest || foundation::semver::compare_precedence(*newest, *running) <= 0) return std::nullopt;
    return notice.app_name + " " + *latest + " is available (you have " + current + "); " + advice->hint + "\n";
}

}  // namespace

std::optional<CheckCache> parse_check_cache(std::string_view text) {
    // With exceptions turned off, broken JSON yields a discarded value, which is not an object and
    // is rejected by the next test.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto checked_at = document.find("checked_at");
    // A negative, fractional or quoted time invalidates the whole entry.
    if (checked_at == document.end() || !checked_at->is_number_unsigned()) return std::nullopt;
    CheckCache cache{checked_at->get<std::uint64_t>(), std::nullopt};
    // A missing or null "latest" is valid and means that the lookup found nothing; any other type
    // than a string rejects the entry.
    if (const auto latest = document.find("latest"); latest != document.end() && !latest->is_null()) {
        if (!latest->is_string()) return std::nullopt;
        cache.latest = latest->get<std::string>();
    }
    return cache;
}

// Writes an absent version as an explicit null, as in {"checked_at":100,"latest":null}, which
// parse_check_cache reads back as the same entry.
std::string render_check_cache(const CheckCache& cache) {
    nlohmann::ordered_json document;
    document["checked_at"] = cache.checked_at;
    document["latest"] = cache.latest ? nlohmann::ordered_json(*cache.latest) : nlohmann::ordered_json(nullptr);
    return document.dump();
}

bool check_cache_is_fresh(const CheckCache& cache, std::uint64_t now) {
    // The first test also guards the unsigned subtraction: checked at 200 with the clock at 100,
    // the difference would wrap around. Such an entry from the future is stale, and so is one
    // exactly as old as the lifetime.
    return cache.checked_at <= now && now - cache.checked_at < static_cast<std::uint64_t>(kCheckCacheLifetime.count());
}

// An exception leaving a noexcept function would end the process, hence the catch of everything.
void show_update_notice(const UpdateNoticeContext& context, const std::vector<std::string>& args) noexcept {
    try {
        if (const auto text = update_notice_text(context, args)) {
            // The text goes out unbuffered in one call, and a failed or partial write is ignored.
            [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text->data(), text->size());
        }
    } catch (...) {
        // The notice never affects the run.
    }
}

}  // namespace plumewise::framework::app
