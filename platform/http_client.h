#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lumbrake::platform {

class HttpError : public std::runtime_error {
public:
    // `status` is the HTTP status of an error reply; 0 when no reply came (connection, time-out).
    explicit HttpError(const std::string& message, int status = 0) : std::runtime_error(message), status_(status) {}

    int status() const { return status_; }

private:
    int status_;
};

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
    // Limit on connecting and on each wait for reply data.
    std::chrono::seconds timeout{10};
    // Limit on the whole exchange, from the start to the last byte of the reply; none when zero.
    std::chrono::seconds total_limit{0};
};

// A reply of any status.
struct HttpReply {
    int status = 0;
    std::string body;
    // The reply's Retry-After, in seconds from now (an HTTP date is counted from now); none when absent.
    std::optional<double> retry_after;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Sends a POST and returns the whole reply body. Raises HttpError on a connection failure,
    // a time-out, or an HTTP error status (4xx, 5xx); its message says which, and its status() gives
    // the status of an error reply.
    virtual std::string post(const HttpRequest& request) = 0;
    // Sends a POST and returns the reply whatever its status. Raises HttpError only when no reply
    // came (connection, time-out). This default, for clients that only post, gives 200 for a reply
    // that post() returns and the status of an HttpError that has one.
    virtual HttpReply exchange(const HttpRequest& request);
};

}  // namespace lumbrake::platform
