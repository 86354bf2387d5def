#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lumbrake::platform {

class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
    // Limit on connecting and on each wait for reply data.
    std::chrono::seconds timeout{10};
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Sends a POST and returns the whole reply body. Raises HttpError on a connection failure,
    // a time-out, or an HTTP error status (4xx, 5xx); its message says which.
    virtual std::string post(const HttpRequest& request) = 0;
};

}  // namespace lumbrake::platform
