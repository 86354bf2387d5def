/*
 * Sends one HTTP POST through libcurl and returns the reply's body as a string. Each call builds
 * its own transfer handle and header list, so calls share nothing here but libcurl's one-time
 * start. A failed set-up, a failed transfer and a status from 400 up all leave as HttpError, and
 * the owning pointers release the handle and the list on each of those paths.
 */
#include "platform/curl_http_client.h"

#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>

namespace lumbrake::platform {

namespace {

void global_init_once() {
    static std::once_flag once;
    // A start that throws leaves the flag unset, so the next call tries again; after a success
    // this returns at once.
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

size_t append_body(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    // libcurl takes a count other than the bytes it offered as a failure and aborts the transfer.
    return size * count;
}

template <typename Value>
void set_option(CURL* handle, CURLoption option, Value value) {
    // curl_easy_setopt is variadic and reads the type the option expects, so numbers must come in
    // as long or curl_off_t (1L, not 1).
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK) throw HttpError(curl_easy_strerror(code));
}

}  // namespace

CurlHttpClient::CurlHttpClient() { global_init_once(); }

std::string CurlHttpClient::post(const HttpRequest& request) {
    global_init_once();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) throw HttpError("libcurl could not create a transfer");
    CURL* easy = handle.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
        if (longer == nullptr) throw HttpError("libcurl could not add a header");
        // The append returns the list's head, which for a list with entries is the pointer already
        // held: without the release, reset() would free the list just extended.
        static_cast<void>(headers.release());
        headers.reset(longer);
    }
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies.
    if (curl_slist* longer = curl_slist_append(headers.get(), "Expect:")) {
        static_cast<void>(headers.release());
        headers.reset(longer);
    }

    std::string reply;
    char error_text[CURL_ERROR_SIZE] = {};
    const long seconds = static_cast<long>(request.timeout.count());

    set_option(easy, CURLOPT_URL, request.url.c_str());
    set_option(easy, CURLOPT_POST, 1L);
    // libcurl keeps only this pointer, so the body must live until the transfer ends; the explicit
    // size lets it hold zero bytes.
    set_option(easy, CURLOPT_POSTFIELDS, request.body.data());
    set_option(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set_option(easy, CURLOPT_HTTPHEADER, headers.get());
    set_option(easy, CURLOPT_WRITEFUNCTION, &append_body);
    set_option(easy, CURLOPT_WRITEDATA, &reply);
    set_option(easy, CURLOPT_ERRORBUFFER, error_text);
    set_option(easy, CURLOPT_NOSIGNAL, 1L);
    set_option(easy, CURLOPT_CONNECTTIMEOUT, seconds);
    // Each wait for reply data ends after the time-out: less than one byte a second for that long.
    set_option(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set_option(easy, CURLOPT_LOW_SPEED_TIME, seconds);
    // Redirects are not followed: a 302 comes back as an ordinary reply, being below 400.
    set_option(easy, CURLOPT_FOLLOWLOCATION, 0L);

    const CURLcode code = curl_easy_perform(easy);
    if (code != CURLE_OK) {
        const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
        throw HttpError(detail);
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) throw HttpError("HTTP Error " + std::to_string(status) + " from " + request.url);
    return reply;
}

}  // namespace lumbrake::platform
