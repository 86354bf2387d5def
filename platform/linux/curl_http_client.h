#pragma once

#include "platform/http_client.h"

namespace lumbrake::platform {

// HTTP POST through libcurl. Certificates are checked (libcurl's defaults), nothing is retried, and
// a request gives up when connecting takes longer than its time-out or when no reply data arrives for
// that long. Safe to use from several threads: each call has its own transfer.
class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient();
    std::string post(const HttpRequest& request) override;
};

}  // namespace lumbrake::platform
