#include "platform/http_client.h"

namespace lumbrake::platform {

HttpReply HttpClient::exchange(const HttpRequest& request) {
    try {
        return {200, post(request), std::nullopt};
    } catch (const HttpError& error) {
        if (error.status() == 0) throw;
        return {error.status(), error.what(), std::nullopt};
    }
}

}  // namespace lumbrake::platform
