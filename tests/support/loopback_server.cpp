/*
 * Runs an HTTP server on a loopback port and passes each parsed request to a handler the test has
 * chosen. A connection is read through a stream that keeps the raw bytes, from which the headers
 * are taken again in their sent order; dispatch() then records the request, wakes waiters, runs
 * the handler and sits out the reply's delay. One mutex guards the handlers, the recorded requests
 * and the stop flag, and one condition variable serves both the tests waiting for requests and the
 * stalled replies.
 */
#include "tests/support/loopback_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <httplib.h>

namespace lumbrake::testing {

namespace {

bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, so a char that may
               // be signed is cast first.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The header lines of a raw request, in the order they were sent.
HeaderList headers_in_order(const std::string& raw) {
    // Here pos stands on the line break before the next header. For "GET / HTTP/1.1", "Host: a"
    // and a blank line, the first break is at 14, the header runs from 16 to 23, and the blank
    // line's mark is also found at 23, so the loop ends after one header. A request without
    // headers has both at 14 and gives an empty list.
    HeaderList headers;
    const auto end = raw.find("\r\n\r\n");
    std::size_t pos = raw.find("\r\n");  // skip the request line
    while (pos != std::string::npos && pos < end) {
        const std::size_t start = pos + 2;
        const std::size_t next = raw.find("\r\n", start);
        const std::string line = raw.substr(start, next - start);
        const auto colon = line.find(':');
        if (colon != std::string::npos) headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
        pos = next;
    }
    return headers;
}

// A blocking socket stream that keeps every byte it reads, so the raw request can be looked at.
class RecordingStream final : public httplib::Stream {
public:
    RecordingStream(int sock, int timeout_ms) : sock_(sock), timeout_ms_(timeout_ms) {}

    bool is_readable() const override { return wait_for(POLLIN); }
    bool is_writable() const override { return wait_for(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override {
        if (!is_readable()) return -1;
        const ssize_t got = ::recv(sock_, ptr, size, 0);
        // Only bytes really received are kept; 0 (the peer closed) and -1 (an error) add nothing.
        if (got > 0) raw_.append(ptr, static_cast<size_t>(got));
        return got;
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE, which would end the test process.
        return ::send(sock_, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    int socket() const override { return sock_; }

    const std::string& raw() const { return raw_; }

private:
    bool wait_for(short events) const {
        pollfd fd{sock_, events, 0};
        // A hang-up counts as ready, so that the following recv can report the end of the stream.
        // A timeout or a poll error gives false, which read() and write() turn into -1.
        return ::poll(&fd, 1, timeout_ms_) > 0 && (fd.revents & (events | POLLHUP)) != 0;
    }

    int sock_;
    int timeout_ms_;
    std::string raw_;
};

// Lets the route handler reach the raw bytes of its own connection. It is per thread because
// connections may be served in parallel, and it works because process_request runs the handler on
// the thread that set it.
thread_local const RecordingStream* current_stream = nullptr;

}  // namespace

std::string ReceivedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return value;
    return "";
}

bool ReceivedRequest::has_header(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); });
}

// cpp-httplib's server, serving each connection through a recording stream and closing it after one
// request.
class LoopbackServer::Impl final : public httplib::Server {
private:
    bool process_and_close_socket(int sock) override {
        RecordingStream stream(sock, 10'000);
        // Must be set before process_request and cleared after it: the stream lives on this stack
        // frame, and the thread may go on to serve another connection.
        current_stream = &stream;
        bool closed = false;
        const bool ok = process_request(stream, true, closed, [](httplib::Request&) {});
        current_stream = nullptr;
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
    gql_handler_ = [](const ReceivedRequest&) { return Reply{200, R"({"data": {}})"}; };
    get_handler_ = [](const ReceivedRequest&) { return Reply{404, "not found", "text/plain"}; };

    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        ReceivedRequest received{req.method, req.path, {}, req.body};
        // httplib keeps headers in a multimap ordered by name, which loses the order they were
        // sent in, so they are read from the raw bytes instead.
        if (current_stream != nullptr) received.headers = headers_in_order(current_stream->raw());
        const Reply reply = dispatch(received);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        res.set_content(reply.body, reply.content_type);
    };
    impl_->Get(".*", serve);
    impl_->Post(".*", serve);
    impl_->Put(".*", serve);
    impl_->Delete(".*", serve);
    impl_->Options(".*", serve);

    // Binding comes before the thread starts, so the port is known, and a failure can be thrown,
    // on the constructing thread.
    port_ = impl_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("loopback server: cannot bind to 127.0.0.1");
    // The wait that follows keeps the constructor from returning before the server runs, so a
    // stop() straight afterwards finds a running server to end.
    thread_ = std::thread([this] { impl_->listen_after_bind(); });
    while (!impl_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() { stop(); }

std::string LoopbackServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string LoopbackServer::gql_url() const { return base_url() + "/gql"; }

void LoopbackServer::set_gql_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    gql_handler_ = std::move(handler);
}

void LoopbackServer::set_gql_reply(Reply reply) {
    set_gql_handler([reply](const ReceivedRequest&) { return reply; });
}

void LoopbackServer::set_get_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    get_handler_ = std::move(handler);
}

void LoopbackServer::set_request_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    request_handler_ = std::move(handler);
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void LoopbackServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

bool LoopbackServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The count is of the requests held now, so clear_requests() during a wait makes it start
    // again from zero.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void LoopbackServer::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that wait_out() cannot miss it between testing the flag and going
        // to sleep.
        stopping_ = true;
    }
    changed_.notify_all();
    // After the first stop the thread is no longer joinable, which makes a second call harmless.
    // Stalls are woken before the join, since it would otherwise last as long as the longest
    // delay.
    if (thread_.joinable()) {
        impl_->stop();
        thread_.join();
    }
}

Reply LoopbackServer::dispatch(const ReceivedRequest& request) {
    // The handler is copied under the lock and called outside it, so it may call back into this
    // server, and replacing it meanwhile does not disturb the running call.
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (request_handler_) handler = request_handler_;
        else if (request.method == "POST" && request.path == "/gql") handler = gql_handler_;
        else if (request.method == "GET") handler = get_handler_;
    }
    changed_.notify_all();
    Reply reply = handler ? handler(request) : Reply{404, "not found", "text/plain"};
    wait_out(reply.delay);
    return reply;
}

void LoopbackServer::wait_out(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) return;
    // The wait releases the mutex, so other requests are served during a stall. Wake-ups for new
    // requests only test the flag again and do not shorten the delay.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, delay, [this] { return stopping_; });
}

}  // namespace lumbrake::testing
