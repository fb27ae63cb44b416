/*
 * Converts a quarantine record to and from JSON and renders a time as a compact stamp. The writer
 * and the reader have to agree on the field names, while the reason words come from one table that
 * serves both. The content path isn't written; a caller that reads a record sets it from the
 * item's location.
 */
#include "plumewise/core/managed/quarantine.hpp"

#include <chrono>

#include <fmt/format.h>

#include "managed/managed_json.hpp"
#include "plumewise/core/time/json_timestamp.hpp"
#include "plumewise/foundation/json/json_record.hpp"

namespace plumewise::core::managed {

namespace json_input = foundation::json;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

const json_input::EnumNames<QuarantineReason> kReasons({{QuarantineReason::Blocked, "blocked"},
                                                         {QuarantineReason::NotAllowed, "not-allowed"},
                                                         {QuarantineReason::Modified, "modified"}});

}  // namespace

std::string_view quarantine_reason_word(QuarantineReason reason) { return kReasons.name(reason); }

QuarantineReason read_quarantine_reason(const Json& value) { return kReasons.read(value); }

OrderedJson quarantine_record_json(const QuarantineRecord& record) {
    OrderedJson json = OrderedJson::object();
    // An absent digest leaves the key out instead of writing null.
    if (record.digest) json["digest"] = *record.digest;
    json["former_path"] = path_text(record.former_path);
    json["reason"] = quarantine_reason_word(record.reason);
    json["quarantined_at"] = time::format_rfc3339(record.quarantined_at);
    return json;
}

QuarantineRecord read_quarantine_record(const Json& value) {
    QuarantineRecord record;
    std::string former_path;
    json_input::RecordReader reader(value, "struct QuarantineRecord");
    reader.optional("digest", record.digest);
    reader.required("former_path", former_path);
    reader.required("reason", record.reason, read_quarantine_reason);
    reader.required("quarantined_at", record.quarantined_at, time::as_timestamp);
    reader.read();
    record.former_path = former_path;
    return record;
}

// For example, 7:08:09.045 on 5 March 2024 gives 20240305T070809.045Z. The zero padding keeps the
// width fixed for years 0 to 9999, so stamps sort as text in time order. Flooring to the day
// rounds down before 1970 too, which keeps the clock part from going negative.
std::string quarantine_stamp(time::UtcTime time) {
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::milliseconds>(time - day));
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:03}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count(), clock.subseconds().count());
}

}  // namespace plumewise::core::managed
