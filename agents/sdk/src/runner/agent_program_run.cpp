#include "plumewise/agents/sdk/runner/agent_program_run.hpp"

#include <algorithm>
#include <utility>

#include "plumewise/agents/sdk/dialects/event_stream.hpp"
#include "plumewise/agents/sdk/dialects/json_fields.hpp"
#include "plumewise/agents/sdk/dialects/output_line.hpp"
#include "plumewise/agents/sdk/dialects/quota.hpp"
#include "plumewise/agents/sdk/dialects/token_usage.hpp"
#include "plumewise/agents/sdk/runner/cancel_handle.hpp"
#include "plumewise/agents/sdk/runner/runner_error.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/foundation/text/utf8.hpp"

#include "runner/log_targets.hpp"

namespace plumewise::agents::sdk::runner {

namespace {

using kinds::AgentKind;
using Clock = std::chrono::steady_clock;
using events::OutputStream;
namespace dialects = sdk::dialects;
namespace process = foundation::process;

// A JSON line longer than this is read as text: its parsed tree would take many times its size.
constexpr std::size_t kLongestJsonLine = 16 * 1024 * 1024;
// About what an event costs beside its text, in memory (the event, then its trace record) and in
// the trace (its number, type and field names).
constexpr std::size_t kRecordOverhead = sizeof(events::AgentEvent) + 64;
// The limit counts output bytes; what their events may cost is bounded at this many times it, which
// only a flood of very short lines or of characters that need escaping comes near.
constexpr std::size_t kTraceGrowth = 8;
// Usage lines kept before they are folded into one.
constexpr std::size_t kUsageLinesFolded = 1024;

/// About the bytes a line's events take: their text escaped as JSON, bytes in base64, for a JSON
/// line room for the texts its events repeat, and each event's own overhead.
std::size_t trace_cost(std::string_view bytes, const dialects::ClassifiedLine& classified, bool raw_line_events) {
    if (std::holds_alternative<events::JsonLine>(classified)) return bytes.size() * (raw_line_events ? 3 : 2) + kRecordOverhead;
    if (std::holds_alternative<events::RawBytes>(classified)) return (bytes.size() + 2) / 3 * 4 + kRecordOverhead;
    // Without branches, so that the compiler counts many bytes at once. A control character takes
    // five bytes more (\u00XX), a quote or a backslash one.
    std::size_t escaped = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        escaped += (byte < 0x20 ? 5U : 0U) + (byte == '"' || byte == '\\' ? 1U : 0U);
    }
    return bytes.size() + escaped + kRecordOverhead;
}

/// One line of a message: its bytes with the line end, and what was cut from its end.
struct LineView {
    OutputStream stream;
    std::string_view bytes;
    std::size_t cut = 0;
};

/// Whether a line that is no JSON document is text: valid UTF-8 without its line end.
bool is_text_line(std::string_view bytes) { return foundation::text::is_valid_utf8(events::without_line_ending(bytes)); }

/// A line that is no JSON document, as `text` (is_text_line) says: text, or bytes. With `owner`,
/// the whole message the line is, the line's record takes its bytes.
dialects::ClassifiedLine text_or_bytes(std::string_view bytes, bool text, std::string* owner) {
    const std::string_view line = events::without_line_ending(bytes);
    if (!text) {
        events::RawBytes raw{{line.begin(), line.end()}};
        if (owner) std::string().swap(*owner);  // the bytes are held once
        return raw;
    }
    if (!owner) return events::RawLine{std::string(line)};
    owner->resize(line.size());
    return events::RawLine{std::move(*owner)};
}

/// Whether a line is read as text or bytes, never as a JSON document: a cut line is only the start
/// of one (and may end inside a character), and a line past the longest JSON line is not parsed.
bool reads_as_text(const LineView& line) {
    return line.cut > 0 || line.bytes.size() > kLongestJsonLine || !dialects::may_be_json_line(line.bytes);
}

dialects::ClassifiedLine classify(const LineView& line) {
    if (line.cut == 0 && line.bytes.size() <= kLongestJsonLine) return dialects::classify_output_line(line.bytes);
    return text_or_bytes(line.bytes, is_text_line(line.bytes), nullptr);
}

/// Whether checks read the event: messages, tool calls and their results.
bool is_checked_event(const dialects::DecodedEvent& event) {
    return !std::holds_alternative<events::Terminal>(event);
}

/// The state of one run's read loop: usage, quota, the last answer, counters; the kept bytes and
/// the events go to the recorder.
/// What the run keeps stops at the output limit, counted in output bytes: the output bytes and the
/// events of the lines that end within it. Later lines still give the run's usage, quota, final
/// answer and last Terminal event, and the events checks read, of lines up to a quarter of the
/// limit more: a cut that hid a tool call would change a trial's verdict without a word.
class ReadLoop {
public:
    ReadLoop(AgentKind kind, const AgentRunOptions& options, RunRecorder& recorder, std::size_t limit)
        : kind_(kind), options_(options), recorder_(recorder), limit_(limit) {}

    /// Takes one message, a line or a block of whole lines; true when a line settles the run (the
    /// lines after it are not taken).
    bool take(OutputLine& message) {
        if (message.read_error) {
            if (!reader_error_) reader_error_ = RunnerError::reader_failed(message.stream, message.read_error.message());
            return false;
        }
        // A message of one line, however long, is held once: its record takes its bytes.
        const std::size_t first_end = message.bytes.find('\n');
        if (message.cut > 0 || first_end == std::string::npos || first_end + 1 == message.bytes.size()) {
            return take_line({message.stream, message.bytes, message.cut}, &message.bytes);
        }
        bool settled = false;
        std::string_view rest = message.bytes;
        while (!rest.empty() && !settled) {
            const std::size_t end = std::min(rest.find('\n'), rest.size() - 1);
            settled = take_line({message.stream, rest.substr(0, end + 1)});
            rest.remove_prefix(end + 1);
        }
        give_kept_bytes(message.stream);
        return settled;
    }

    /// Takes one line; true when it settles the run. With `owner`, the line is the whole of it,
    /// which the line's record may take.
    bool take_line(const LineView& line, std::string* owner = nullptr) {
        keep_bytes(line);
        if (owner) give_kept_bytes(line.stream);
        read_ += line.bytes.size() + line.cut;
        if (read_ > limit_) trace_open_ = false;
        const bool tested = !(kind_ == AgentKind::Claude && line.stream == OutputStream::Stdout);
        if (!trace_open_ && !tested && reads_as_text(line)) {
            // Nothing of this line would be kept or looked at: the usual case of a flood of text.
            left_out_ += line.bytes.size() + line.cut;
            return false;
        }
        const std::uint64_t seq = next_seq_;
        const std::size_t line_size = line.bytes.size();
        // A text line that is a whole message goes into its record without a copy; its cost is
        // reckoned first, while its bytes are still there.
        const bool movable = owner && trace_open_ && reads_as_text(line);
        std::size_t cost = 0;
        dialects::ClassifiedLine classified;
        if (movable) {
            const bool text = is_text_line(line.bytes);
            cost = trace_cost(line.bytes, text ? dialects::ClassifiedLine(events::RawLine{}) : events::RawBytes{}, false);
            classified = text_or_bytes(line.bytes, text, owner);
        } else {
            classified = classify(line);
            if (trace_open_) cost = trace_cost(line.bytes, classified, options_.raw_line_events);
        }
        // Nothing after a line left out is traced, so the trace has no gap.
        trace_open_ = trace_open_ && fits_trace(cost);
        tracing_ = trace_open_;
        if (tracing_) {
            trace_cost_ += cost;
        } else {
            left_out_ += line_size;
        }
        left_out_ += line.cut;
        if (auto* json = std::get_if<events::JsonLine>(&classified)) {
            return take_json(json->value.get(), line, seq, classified, tracing_ ? 0 : cost_past_limit(line, classified));
        }
        std::optional<events::QuotaExceededInfo> quota =
            tested ? dialects::detect_quota_exceeded(kind_, classified) : std::nullopt;
        std::visit([&](auto& payload) { emit(std::move(payload), line.stream); }, classified);
        note_quota(std::move(quota), seq, line.stream);
        return false;
    }

    /// Once the output has ended: when lines were left out, the event that says how much, and the
    /// last Terminal event among them.
    void close_events() {
        tracing_ = true;
        if (read_ > limit_ || left_out_ > 0) {
            if (!recorder_.reports_left_out()) {
                core::logging::warn(kLogTarget,
                                    "agent output passed its limit of {} bytes; {} bytes are left out of the run's events",
                                    limit_, left_out_);
            }
            emit(events::OutputLeftOut{left_out_, checked_events_lost_}, OutputStream::Stdout);
        }
        if (late_terminal_) emit(std::move(late_terminal_->first), late_terminal_->second);
        late_terminal_.reset();
    }

    void log_counters() const {
        core::logging::debug(kLogTarget,
                             "run_agent_events completed json_lines_seen={} stream_messages_emitted={} "
                             "json_lines_unmapped={}",
                             json_lines_seen_, stream_messages_emitted_, json_lines_unmapped_);
    }

    const std::optional<RunnerError>& reader_error() const { return reader_error_; }

    /// The successful run's output, with the Result event for its last answer.
    AgentRunOutput finish(std::int32_t exit_code, bool settled) {
        AgentRunOutput output{.quota = std::move(quota_), .exit_code = exit_code, .settled = settled};
        if (!usage_.empty()) output.usage = dialects::aggregate_token_usage(usage_);
        if (last_text_) emit(events::Result{.text = *last_text_, .session_id = options_.session_id}, OutputStream::Stdout);
        return output;
    }

private:
    /// Whether events of this cost fit what all the run's events may cost; what they cost so far
    /// never passes it.
    bool fits_trace(std::size_t cost) const { return cost <= kTraceGrowth * limit_ - trace_cost_; }

    // The bytes end at the first line that does not fit, or after a cut one, so they have no gap.
    void keep_bytes(const LineView& line) {
        if (bytes_full_) return;
        if (line.bytes.size() > limit_ - kept_bytes_) {
            bytes_full_ = true;
            return;
        }
        kept_bytes_ += line.bytes.size();
        // A message's lines lie side by side: the recorder takes them in one piece.
        if (!keeping_.empty() && keeping_.data() + keeping_.size() != line.bytes.data()) give_kept_bytes(line.stream);
        keeping_ = keeping_.empty() ? line.bytes : std::string_view(keeping_.data(), keeping_.size() + line.bytes.size());
        bytes_full_ = line.cut > 0;
    }

    void give_kept_bytes(OutputStream stream) {
        if (!keeping_.empty()) recorder_.output(stream, keeping_);
        keeping_ = {};
    }

    /// What a line's checked events cost past the limit: the line's trace cost, which bounds theirs.
    std::size_t cost_past_limit(const LineView& line, const dialects::ClassifiedLine& classified) const {
        return trace_cost(line.bytes, classified, false);
    }

    /// Past the limit, keeps a line's checked events while the lines kept so fit the second bound;
    /// true when kept. Once one is lost, so are those after it, so that the checks see no gap.
    bool keep_past_limit(const std::vector<dialects::DecodedEvent>& decoded, const LineView& line, std::size_t cost) {
        if (std::ranges::none_of(decoded, is_checked_event)) return false;
        if (checked_events_lost_ || line.bytes.size() > late_limit() - late_bytes_ || !fits_trace(cost)) {
            checked_events_lost_ = true;
            return false;
        }
        late_bytes_ += line.bytes.size();
        trace_cost_ += cost;
        left_out_ -= line.bytes.size();  // the line's events are all kept
        return true;
    }

    std::size_t late_limit() const { return limit_ / 4; }

    bool take_json(const nlohmann::json& value, const LineView& line, std::uint64_t seq,
                   const dialects::ClassifiedLine& classified, std::size_t late_cost) {
        ++json_lines_seen_;
        std::optional<dialects::UsageLine> usage = dialects::parse_usage_line(kind_, value);
        if (usage) add_usage(*usage);
        std::optional<events::QuotaExceededInfo> quota = dialects::detect_quota_exceeded(kind_, classified);
        if (options_.raw_line_events) {
            emit(events::RawTransportLine{std::string(events::without_line_ending(line.bytes)), line.stream, seq},
                 line.stream);
        }
        std::vector<dialects::DecodedEvent> decoded = dialects::parse_event_stream_line(kind_, value, seq);
        if (decoded.empty()) ++json_lines_unmapped_;
        keeping_late_ = !tracing_ && keep_past_limit(decoded, line, late_cost);
        for (dialects::DecodedEvent& event : decoded) {
            if (auto* message = std::get_if<events::StreamMessage>(&event)) {
                ++stream_messages_emitted_;
                if (message->role == events::StreamRole::Assistant && dialects::is_non_blank(message->text))
                    last_text_ = message->text;
            }
            std::visit([&](auto& payload) { emit(std::move(payload), line.stream); }, event);
        }
        keeping_late_ = false;
        if (usage && options_.usage_events)
            emit(events::TokenUsageLine{usage->usage, usage->source, seq}, line.stream);
        note_quota(std::move(quota), seq, line.stream);
        return dialects::is_agent_settled(kind_, value);
    }

    // The fold of a kind's usage lines is their last or their sum, so folding early changes nothing.
    void add_usage(const dialects::UsageLine& usage) {
        if (usage_.size() >= kUsageLinesFolded) {
            const dialects::UsageLine folded{dialects::aggregate_token_usage(usage_), usage_.front().source};
            usage_.assign(1, folded);
        }
        usage_.push_back(usage);
    }

    void note_quota(std::optional<events::QuotaExceededInfo> quota, std::uint64_t seq, OutputStream stream) {
        if (!quota) return;
        if (!quota_) quota_ = *quota;
        emit(events::QuotaExceeded{std::move(*quota), seq}, stream);
    }

    // Past the limit the last Terminal event is kept for the run's verdict, and the checked events
    // of a line that fits the second bound where they come.
    void emit(events::AgentEventPayload payload, OutputStream stream) {
        if (!tracing_) {
            if (auto* terminal = std::get_if<events::Terminal>(&payload)) {
                late_terminal_.emplace(std::move(*terminal), stream);
                return;
            }
            if (!keeping_late_) return;
        }
        recorder_.event({std::string(kind_.key()), std::move(payload), next_seq_++, stream});
    }

    AgentKind kind_;
    const AgentRunOptions& options_;
    RunRecorder& recorder_;
    std::size_t limit_;
    std::uint64_t next_seq_ = 0;
    std::size_t kept_bytes_ = 0;
    std::string_view keeping_;  // of the message being taken, not yet recorded
    bool bytes_full_ = false;
    std::uint64_t read_ = 0;  // the output's bytes up to the end of the line being taken
    bool trace_open_ = true;  // the lines taken so far are all traced
    std::size_t trace_cost_ = 0;  // of the events traced or kept past the limit
    bool tracing_ = true;  // the line being taken is traced
    std::uint64_t left_out_ = 0;
    std::size_t late_bytes_ = 0;  // of the lines whose checked events were kept past the limit
    bool keeping_late_ = false;  // the line being taken has its checked events kept past the limit
    bool checked_events_lost_ = false;
    std::optional<std::pair<events::Terminal, OutputStream>> late_terminal_;
    std::optional<RunnerError> reader_error_;
    std::vector<dialects::UsageLine> usage_;
    std::optional<events::QuotaExceededInfo> quota_;
    std::optional<std::string> last_text_;
    std::uint64_t json_lines_seen_ = 0, stream_messages_emitted_ = 0, json_lines_unmapped_ = 0;
};

/// Reads until the output ends or a line settles; true when settled. After a time-out the
/// loop waits only `grace` more, so that a process outside the group cannot hold the run.
bool read_output(LaunchedAgent& agent, ReadLoop& loop, const CancelHandle& handle, const AgentRunOptions& options,
                 std::chrono::milliseconds grace) {
    std::optional<Clock::time_point> give_up;
    if (options.timeout) give_up = Clock::now() + *options.timeout + grace;
    while (true) {
        if (give_up && handle.timed_out() && Clock::now() >= *give_up) return false;
        std::optional<OutputLine> message = agent.next_block(give_up);
        if (message) {
            if (loop.take(*message)) return true;
            continue;
        }
        if (agent.output_finished() || handle.timed_out()) return false;
        give_up = Clock::now() + grace;  // the deadline came before the watchdog did
    }
}

std::int32_t exit_code_of(const process::ExitStatus& status) {
    if (status.code) return *status.code;
    return 128 + status.signal.value_or(0);  // the shell's convention for a signal death
}

}  // namespace

AgentRunOutput run_agent_program(AgentKind kind, std::string_view prompt, const AgentRunOptions& options,
                                 RunRecorder& recorder, AgentLauncher& launcher, RunLimits limits) {
    std::shared_ptr<LaunchedAgent> agent = launcher.launch(kind, prompt, options);
    auto handle = std::make_shared<CancelHandle>();
    handle->register_kill([agent] { agent->kill(); });
    std::optional<WatchdogStop> watchdog;
    if (options.timeout) watchdog.emplace(start_timeout_watchdog(handle, *options.timeout));

    ReadLoop loop(kind, options, recorder, limits.output_limit);
    const bool settled = read_output(*agent, loop, *handle, options, limits.grace);

    agent->stop_reading();
    loop.close_events();
    loop.log_counters();
    watchdog.reset();
    agent->release_prompt_writer();
    // After its settle line Pi may end by itself once its input closes; the runner's own kill is
    // no failure of the agent's.
    std::optional<process::ExitStatus> settled_status;
    bool killed_after_settle = false;
    if (settled) {
        try {
            settled_status = agent->wait_for(limits.grace);
        } catch (const process::ProcessError&) {
        }
        if (!settled_status) {
            agent->kill();
            killed_after_settle = true;
        }
    }
    std::error_code written = agent->join_prompt_writer();
    if (written == std::errc::operation_canceled) written.clear();  // the runner stopped it

    if (handle->timed_out()) {
        try {
            agent->wait();
        } catch (const process::ProcessError&) {
        }
        handle->remove();
        throw RunnerError::timed_out({}, {}, options.timeout.value_or(std::chrono::milliseconds(0)));
    }
    process::ExitStatus status;
    try {
        status = settled_status ? *settled_status : agent->wait();
    } catch (const process::ProcessError& error) {
        handle->remove();
        throw RunnerError::read_output_failed(error.what());
    }
    handle->remove();
    if (loop.reader_error()) throw *loop.reader_error();
    if (written) throw RunnerError::stdin_write_failed(written.message());
    return loop.finish(killed_after_settle ? 0 : exit_code_of(status), settled);
}

AgentRunOutput run_agent_program(AgentKind kind, std::string_view prompt, const AgentRunOptions& options,
                                 std::vector<events::AgentEvent>& events, AgentLauncher& launcher, RunLimits limits) {
    CollectingRecorder collected(events, limits.output_limit);
    AgentRunOutput output;
    try {
        output = run_agent_program(kind, prompt, options, collected, launcher, limits);
    } catch (const RunnerError& error) {
        if (error.kind() != RunnerError::Kind::TimedOut) throw;
        throw RunnerError::timed_out(std::move(collected.stdout_bytes()), std::move(collected.stderr_bytes()),
                                     options.timeout.value_or(std::chrono::milliseconds(0)));
    }
    output.stdout_bytes = std::move(collected.stdout_bytes());
    output.stderr_bytes = std::move(collected.stderr_bytes());
    return output;
}

}  // namespace plumewise::agents::sdk::runner
