/*
 * Counts the processors this process may use: those in the affinity mask, or the hardware count
 * when there is no mask, lowered to the tightest cgroup CPU quota. The mount table and the group
 * list are read from /proc and handed on as text; from them the code finds the cgroup mounts,
 * places the process's group below each one and walks up through its parents looking for quotas. A
 * quota that is missing, unlimited or unreadable sets no limit. The final count is at least one
 * and is kept for the life of the process.
 */
#include "plumewise/foundation/platform/usable_processors.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/lines.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::foundation::platform {

namespace {

// Every cgroup and /proc file read here is a line or a few hundred.
constexpr std::size_t kControlFileCap = 1024 * 1024;

// A failed read becomes no value because absence is ordinary here: the root group of cgroup v2,
// for one, has no cpu.max.
std::optional<std::string> read_control_file(const std::filesystem::path& path) {
    try {
        return files::read_file_capped(path, kControlFileCap);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<long long> parse_number(std::string_view text) {
    text = text::trim_ascii_white_space(text);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use, so the end test is what
    // rejects "12x". The word "max" fails to parse, and quota_processors then takes it as
    // unlimited.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A quota of `quota` per `period` microseconds: none when either is unlimited or unreadable.
std::optional<std::size_t> quota_processors(std::optional<long long> quota, std::optional<long long> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    // Rounds up, so a part of a processor counts as one: 150000 per 100000 gives 249999 / 100000 =
    // 2, and 50000 gives 1.
    return static_cast<std::size_t>((*quota + *period - 1) / *period);
}

// cgroup v2: "max 100000" or "150000 100000".
std::optional<std::size_t> v2_limit(const std::filesystem::path& group) {
    const std::optional<std::string> text = read_control_file(group / "cpu.max");
    if (!text) return std::nullopt;
    const std::vector<std::string_view> words = text::split(text::trim_ascii_white_space(*text), ' ');
    if (words.size() != 2) return std::nullopt;
    return quota_processors(parse_number(words[0]), parse_number(words[1]));
}

// cgroup v1: a quota of -1 means none.
std::optional<std::size_t> v1_limit(const std::filesystem::path& group) {
    const auto number = [&](const char* name) -> std::optional<long long> {
        const std::optional<std::string> text = read_control_file(group / name);
        return text ? parse_number(*text) : std::nullopt;
    };
    return quota_processors(number("cpu.cfs_quota_us"), number("cpu.cfs_period_us"));
}

// mountinfo writes a space, tab, line feed and backslash in a path as an octal escape.
std::string unescape_mount_path(std::string_view text) {
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string_view digits = text.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space.
                path.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
                // The loop's own increment skips the fourth character of the escape.
                i += 3;
                continue;
            }
        }
        path.push_back(text[i]);
    }
    return path;
}

// Both paths are needed to find a group's files. With root "/a" and mount point "/sys/fs/cgroup",
// the group "/a/b" is found at /sys/fs/cgroup/b.
struct CgroupMount {
    std::string root;         // the part of the hierarchy the mount shows
    std::string mount_point;  // where it shows it
    bool v2 = false;
};

// The cgroup mounts that carry CPU quotas: every cgroup2 mount, and the v1 mounts of the cpu
// controller.
std::vector<CgroupMount> cpu_mounts(std::string_view mountinfo) {
    std::vector<CgroupMount> mounts;
    for (const std::string_view line : text::split_lines(mountinfo)) {
        const std::vector<std::string_view> fields = text::split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        // A varying number of optional fields comes before the "-", so the type and the options
        // are counted from it. The two size tests cover fields[4] and dash[3].
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
        const std::string_view type = dash[1];
        const std::vector<std::string_view> options = text::split(dash[3], ',');
        // Whole names are compared, so a mount with only "cpuset" or "cpuacct" does not match.
        const bool v1_cpu = type == "cgroup" && std::find(options.begin(), options.end(), "cpu") != options.end();
        if (type != "cgroup2" && !v1_cpu) continue;
        mounts.push_back(CgroupMount{unescape_mount_path(fields[3]), unescape_mount_path(fields[4]), type == "cgroup2"});
    }
    return mounts;
}

// The process's group in one hierarchy: v2's line has no controllers, v1's names "cpu" among them.
std::optional<std::string> group_path(std::string_view cgroups, bool v2) {
    for (const std::string_view line : text::split_lines(cgroups)) {
        const std::size_t first = line.find(':');
        // Only the first two colons split the line, so the path may contain more:
        // "4:cpu,cpuacct:/a:b" gives the path "/a:b". A missing first colon is carried over as
        // npos and the line is skipped.
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::vector<std::string_view> names = text::split(controllers, ',');
        const bool fits = v2 ? controllers.empty() && line.substr(0, first) == "0"
                             : std::find(names.begin(), names.end(), "cpu") != names.end();
        if (fits) return std::string(line.substr(second + 1));
    }
    return std::nullopt;
}

// The smallest quota from the process's group up to the top the mount shows.
std::optional<std::size_t> mount_limit(const std::filesystem::path& root, const CgroupMount& mount,
                                       std::string_view cgroups) {
    const std::optional<std::string> group = group_path(cgroups, mount.v2);
    if (!group) return std::nullopt;
    const std::filesystem::path shown = std::filesystem::path(mount.root).lexically_normal();
    const std::filesystem::path below = std::filesystem::path(*group).lexically_normal().lexically_relative(shown);
    // A group outside what the mount shows cannot be read here.
    if (below.empty() || *below.begin() == "..") return std::nullopt;
    // The leading slash has to go, because joining an absolute path would replace root instead of
    // extending it.
    const std::filesystem::path top = root / std::filesystem::path(mount.mount_point).relative_path();
    std::optional<std::size_t> smallest;
    std::filesystem::path level = (top / below).lexically_normal();
    for (;;) {
        const std::optional<std::size_t> limit = mount.v2 ? v2_limit(level) : v1_limit(level);
        // A parent's quota also binds the groups below it, so a group allowed 4 under a parent
        // allowed 2 gets 2.
        if (limit && (!smallest || *limit < *smallest)) smallest = limit;
        // The top is read before the walk stops. The second test ends it at the file system's
        // root, which is its own parent.
        if (level == top.lexically_normal() || level == level.parent_path()) return smallest;
        level = level.parent_path();
    }
}

// The processors of the calling thread's affinity mask, or none when the system does not say.
std::optional<std::size_t> affinity_processors() {
    // The kernel answers EINVAL when the set is smaller than its own mask, so the size doubles
    // until the call succeeds; another error ends the search.
    for (std::size_t size = CPU_SETSIZE; size <= 1U << 20; size *= 2) {
        const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(size), [](cpu_set_t* s) { CPU_FREE(s); });
        if (!set) return std::nullopt;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        if (sched_getaffinity(0, bytes, set.get()) == 0) return static_cast<std::size_t>(CPU_COUNT_S(bytes, set.get()));
        if (errno != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// A system can mount v1 and v2 hierarchies side by side, so each mount is asked and the smallest
// answer holds. Mount points are looked up below root.
std::optional<std::size_t> cgroup_processor_limit(const std::filesystem::path& root, std::string_view mountinfo,
                                                  std::string_view cgroups) {
    std::optional<std::size_t> smallest;
    for (const CgroupMount& mount : cpu_mounts(mountinfo)) {
        const std::optional<std::size_t> limit = mount_limit(root, mount, cgroups);
        if (limit && (!smallest || *limit < *smallest)) smallest = limit;
    }
    return smallest;
}

std::size_t count_usable_processors() {
    // hardware_concurrency may return 0 when it cannot tell, which the final max turns into 1.
    std::size_t count = affinity_processors().value_or(std::thread::hardware_concurrency());
    const std::optional<std::string> mountinfo = read_control_file("/proc/self/mountinfo");
    const std::optional<std::string> cgroups = read_control_file("/proc/self/cgroup");
    if (mountinfo && cgroups) {
        if (const std::optional<std::size_t> limit = cgroup_processor_limit("/", *mountinfo, *cgroups)) {
            count = std::min(count, *limit);
        }
    }
    return std::max<std::size_t>(count, 1);
}

std::size_t usable_processor_count() {
    // Set once, even when threads race to the first call. Later changes to the quota or the
    // affinity are not seen, and the mask is that of the first calling thread.
    static const std::size_t count = count_usable_processors();
    return count;
}

}  // namespace plumewise::foundation::platform
