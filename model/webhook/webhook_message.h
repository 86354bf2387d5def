#pragma once

#include "model/webhook/notice.h"
#include "model/webhook/webhook_address.h"
#include "platform/http_client.h"

namespace lumbrake {

// The request that carries `notice` to `address`, with the time limits of a notice (10 s, all told).
// Discord's form: a JSON body with `content` (the title) and one embed (title, description and, when
// the notice has a picture, a thumbnail), mentions switched off so that a campaign's name cannot ping
// anyone. Any other address gets the plain text of the body with the title in a `Title` header and
// the picture in an `Attach` header, as ntfy servers read them; header values lose their control
// characters (no line break can end the header early) and are sent as UTF-8.
platform::HttpRequest webhook_request(const WebhookAddress& address, const Notice& notice);

}  // namespace lumbrake
