#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/http/http_error.hpp"

namespace plumewise::foundation::http {

/// Why a body was refused; the client turns it into an HttpError naming the URL.
struct BodyFailure {
    HttpError::Kind kind;
    std::string detail;
};

/// Where the body of a response goes, under a size limit. Called from libcurl's callbacks, so
/// nothing here throws: a refusal stops the transfer and is kept in `failure()`.
class BodySink {
public:
    virtual ~BodySink() = default;

    /// A response begins; status 0 while the transfer has not seen one yet.
    void begin(int status, std::size_t limit);
    /// Takes the next part of the body; false stops the transfer.
    bool take(std::string_view data) noexcept;

    const std::optional<BodyFailure>& failure() const { return failure_; }

protected:
    int status() const { return status_; }
    virtual void restart() = 0;
    virtual void keep(std::string_view data) = 0;

private:
    int status_ = 0;
    std::size_t limit_ = 0;
    std::size_t received_ = 0;
    std::optional<BodyFailure> failure_;
};

class MemoryBody final : public BodySink {
public:
    std::string take_text() { return std::move(text_); }

private:
    void restart() override { text_.clear(); }
    void keep(std::string_view data) override { text_.append(data); }

    std::string text_;
};

/// Streams a 2xx body into a temporary file beside `destination`; other bodies are dropped.
/// Until `commit`, the destination is untouched, and the temporary file goes with the object.
class FileBody final : public BodySink {
public:
    explicit FileBody(std::filesystem::path destination) : destination_(std::move(destination)) {}
    /// Puts the complete body in place; throws std::filesystem::filesystem_error.
    void commit();

private:
    void restart() override { file_.reset(); }
    void keep(std::string_view data) override;

    std::filesystem::path destination_;
    std::optional<files::AtomicFile> file_;
};

}  // namespace plumewise::foundation::http
