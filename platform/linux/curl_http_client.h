#pragma once

#include "platform/http_client.h"

namespace lumbrake::platform {

// HTTP POST through libcurl. Certificates are checked (libcurl's defaults), nothing is retried, and
// a request gives up when connecting takes longer than its time-out, when no reply data arrives for
// that long, or when the whole exchange outlasts its total limit. Header lines are sent as given
// (bytes beyond ASCII too); the caller keeps line breaks out of them. Safe to use from several
// threads: each call has its own transfer.
class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient();
    std::string post(const HttpRequest& request) override;
    HttpReply exchange(const HttpRequest& request) override;
};

}  // namespace lumbrake::platform
