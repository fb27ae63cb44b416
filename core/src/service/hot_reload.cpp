#include "plumewise/core/service/hot_reload.hpp"

#include <chrono>
#include <exception>
#include <sstream>

#include "plumewise/core/logging/logging.hpp"
#include "service/log_targets.hpp"
#include "service/skill_scan.hpp"

namespace plumewise::core::service {

namespace {

constexpr std::string_view kWarningPrefix = "[WARNING] ";

std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        // The level of the event says it already.
        if (line.starts_with(kWarningPrefix)) line.erase(0, kWarningPrefix.size());
        if (!line.empty()) lines.insert(std::move(line));
    }
    return lines;
}

}  // namespace

bool HotReloadManager::changed_since_loaded(const std::vector<std::filesystem::path>& state_files) {
    if (!loaded_) return true;
    ProjectSignature stamps = take_project_signature(state_files, storage_->root(), false);
    stamps.listing = loaded_->listing;
    if (stamps != *loaded_) return true;
    if (!listing_unsure_) return false;
    // The folder's stamp was too fresh to trust when loaded: only its listing tells a change
    // within the same tick, until that stamp is old enough.
    if (take_project_signature(state_files, storage_->root(), true).listing != loaded_->listing) return true;
    listing_unsure_ = loaded_->folder_is_recent(std::chrono::system_clock::now());
    return false;
}

bool HotReloadManager::reload_if_changed(const std::vector<std::filesystem::path>& state_files,
                                         SkillManagement& skills) {
    const std::lock_guard guard(reload_mutex_);
    if (!changed_since_loaded(state_files)) return false;
    // Taken before the scan: a change made while it runs shows at the next call.
    ProjectSignature now = take_project_signature(state_files, storage_->root(), true);
    const bool unsure = now.folder_is_recent(std::chrono::system_clock::now());
    const bool first = !loaded_;
    std::ostringstream warnings;
    bool changed = false;
    try {
        SkillManager scanned;
        register_skill_files(storage_->root(), find_skill_files(storage_->root()), scanned, warnings);
        changed = skills.replace_loaded_skills(scanned.list_skills());
    } catch (const std::exception& error) {
        logging::warn(kHotReloadLog, "Could not reload skills from {}: {}", storage_->root().string(), error.what());
        return false;
    }
    loaded_ = std::move(now);
    listing_unsure_ = unsure;
    report_skipped(warnings.str(), first);
    if (changed) logging::info(kHotReloadLog, "Reloaded skills from {}", storage_->root().string());
    return changed;
}

void HotReloadManager::report_skipped(const std::string& warnings, bool first) {
    std::set<std::string> skipped = lines_of(warnings);
    for (const std::string& line : skipped) {
        // The scan at start-up printed what the first rescan meets again.
        if (!skipped_.contains(line)) logging::log(first ? logging::Level::Debug : logging::Level::Warn, kHotReloadLog, line);
    }
    skipped_ = std::move(skipped);
}

}  // namespace plumewise::core::service
