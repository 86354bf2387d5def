#include "platform/linux/curl_http_client.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>

#include "platform/text.h"

namespace lumbrake::platform {

namespace {

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK) throw HttpError(std::string("libcurl could not start: ") + curl_easy_strerror(code));
    });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One transfer: its reply, and the last moment the request went out or reply data came in.
struct Transfer {
    using Clock = std::chrono::steady_clock;

    std::string reply;
    Clock::duration idle_limit;
    Clock::time_point last_activity = Clock::now();
    bool idle_too_long = false;
};

size_t append_body(char* data, size_t size, size_t count, void* target) {
    auto* transfer = static_cast<Transfer*>(target);
    transfer->reply.append(data, size * count);
    transfer->last_activity = Transfer::Clock::now();
    return size * count;
}

size_t note_header(char*, size_t size, size_t count, void* target) {
    static_cast<Transfer*>(target)->last_activity = Transfer::Clock::now();
    return size * count;
}

// Called by libcurl once the connection is made, right before the request goes out.
int note_request_sent(void* target, char*, char*, int, int) {
    static_cast<Transfer*>(target)->last_activity = Transfer::Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Called by libcurl at least once a second while a transfer waits: ends it once no reply data has
// come for the time-out.
int watch_progress(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(target);
    if (Transfer::Clock::now() - transfer->last_activity >= transfer->idle_limit) {
        transfer->idle_too_long = true;
        return 1;
    }
    return 0;
}

template <typename Value>
void set_option(CURL* handle, CURLoption option, Value value) {
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK) throw HttpError(curl_easy_strerror(code));
}

}  // namespace

CurlHttpClient::CurlHttpClient() { global_init_once(); }

std::string CurlHttpClient::post(const HttpRequest& request) {
    HttpReply reply = exchange(request);
    if (reply.status >= 400) {
        throw HttpError("HTTP Error " + std::to_string(reply.status) + " from " + request.url, reply.status);
    }
    return std::move(reply.body);
}

HttpReply CurlHttpClient::exchange(const HttpRequest& request) {
    global_init_once();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) throw HttpError("libcurl could not create a transfer");
    CURL* easy = handle.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
        if (longer == nullptr) throw HttpError("libcurl could not add a header");
        static_cast<void>(headers.release());
        headers.reset(longer);
    }
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies.
    if (curl_slist* longer = curl_slist_append(headers.get(), "Expect:")) {
        static_cast<void>(headers.release());
        headers.reset(longer);
    }

    Transfer transfer;
    transfer.idle_limit = request.timeout;
    char error_text[CURL_ERROR_SIZE] = {};
    const long seconds = static_cast<long>(request.timeout.count());

    set_option(easy, CURLOPT_URL, request.url.c_str());
    set_option(easy, CURLOPT_POST, 1L);
    set_option(easy, CURLOPT_POSTFIELDS, request.body.data());
    set_option(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set_option(easy, CURLOPT_HTTPHEADER, headers.get());
    set_option(easy, CURLOPT_WRITEFUNCTION, &append_body);
    set_option(easy, CURLOPT_WRITEDATA, &transfer);
    set_option(easy, CURLOPT_HEADERFUNCTION, &note_header);
    set_option(easy, CURLOPT_HEADERDATA, &transfer);
    // Each wait for reply data ends after the time-out.
    set_option(easy, CURLOPT_XFERINFOFUNCTION, &watch_progress);
    set_option(easy, CURLOPT_XFERINFODATA, &transfer);
    set_option(easy, CURLOPT_NOPROGRESS, 0L);
    set_option(easy, CURLOPT_PREREQFUNCTION, &note_request_sent);
    set_option(easy, CURLOPT_PREREQDATA, &transfer);
    set_option(easy, CURLOPT_ERRORBUFFER, error_text);
    set_option(easy, CURLOPT_NOSIGNAL, 1L);
    set_option(easy, CURLOPT_CONNECTTIMEOUT, seconds);
    set_option(easy, CURLOPT_FOLLOWLOCATION, 0L);
    set_option(easy, CURLOPT_TIMEOUT, static_cast<long>(request.total_limit.count()));

    const CURLcode code = curl_easy_perform(easy);
    if (transfer.idle_too_long) {
        throw HttpError("timed out: no reply data for " + std::to_string(seconds) + " seconds from " + request.url);
    }
    if (code != CURLE_OK) {
        // libcurl's message may quote what the other side sent (a certificate's names, say).
        const std::string detail = error_text[0] != '\0' ? valid_utf8(error_text) : curl_easy_strerror(code);
        throw HttpError(detail);
    }
    HttpReply reply;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
    reply.body = std::move(transfer.reply);
    // libcurl reads Retry-After in seconds or as a date (counted from now); 0 when there was none.
    curl_off_t retry_after = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &retry_after) == CURLE_OK && retry_after > 0) {
        reply.retry_after = static_cast<double>(retry_after);
    }
    return reply;
}

}  // namespace lumbrake::platform
