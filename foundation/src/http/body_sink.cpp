/*
 * Counts the bytes of one answer against its limit and hands them to the concrete sink, turning an
 * overflow or a write error into a stored failure. begin must run before take: it clears what the
 * previous answer left.
 */
#include "http/body_sink.hpp"

namespace plumewise::foundation::http {

void BodySink::begin(int status, std::size_t limit) {
    status_ = status;
    limit_ = limit;
    received_ = 0;
    failure_.reset();
    restart();
}

bool BodySink::take(std::string_view data) noexcept {
    // received_ never passes limit_, so the subtraction cannot wrap.
    if (data.size() > limit_ - received_) {
        failure_ = BodyFailure{HttpError::Kind::TooLarge, "the body is larger than " + std::to_string(limit_) + " bytes"};
        return false;
    }
    received_ += data.size();
    try {
        keep(data);
        return true;
    } catch (const std::exception& error) {
        failure_ = BodyFailure{HttpError::Kind::WriteFailed, error.what()};
        return false;
    }
}

void FileBody::keep(std::string_view data) {
    if (status() < 200 || status() >= 300) return;
    if (!file_) file_.emplace(destination_);
    file_->write(data);
}

void FileBody::commit() {
    if (!file_) file_.emplace(destination_);  // an empty body is an empty file
    file_->commit();
}

}  // namespace plumewise::foundation::http
