#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lumbrake::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct ReceivedRequest {
    std::string method;   // "GET", "POST", ...
    std::string path;     // the path, without the query
    HeaderList headers;   // in the order they were sent, names as sent
    std::string body;     // the bytes of the body

    // The value of the first header of that name (compared without regard to case), "" if none.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

// What the server answers.
struct Reply {
    Reply(int status_code = 200, std::string body_text = "", std::string type = "application/json")
        : status(status_code), body(std::move(body_text)), content_type(std::move(type)) {}

    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    HeaderList headers;                   // extra headers, e.g. {"Set-Cookie", "a=b"}
    std::chrono::milliseconds delay{0};   // waits this long before answering (a stall); the wait ends
                                          // early when the server stops
};

// An HTTP server (cpp-httplib) on 127.0.0.1, on a free port, serving on background threads from
// construction until stop() or destruction. Every request is recorded, in arrival order, before its
// handler runs; one request per connection.
//
//   LoopbackServer server;
//   server.set_gql_reply({200, R"({"data": {}})"});
//   ... point the client at server.gql_url() ...
//   EXPECT_EQ(server.requests().at(0).header("Client-ID"), "...");
//
// Routes: POST /gql goes to the GraphQL handler (default: 200 {"data": {}}); GET of any path goes to
// the page handler (default: 404); anything else is answered 404. A request handler, once set, takes
// every request of any method (OPTIONS too) instead.
class LoopbackServer {
public:
    using Handler = std::function<Reply(const ReceivedRequest&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string base_url() const;   // "http://127.0.0.1:<port>"
    std::string gql_url() const;    // base_url() + "/gql"

    // Handlers run on the server's threads; they may be replaced at any time.
    void set_gql_handler(Handler handler);
    void set_gql_reply(Reply reply);   // every POST /gql gets this reply
    void set_get_handler(Handler handler);
    void set_request_handler(Handler handler);

    std::vector<ReceivedRequest> requests() const;
    std::size_t request_count() const;
    void clear_requests();
    // Waits until at least `count` requests have arrived; false when `timeout` passes first.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Ends every stall and stops serving. Idempotent; the destructor calls it.
    void stop();

    class Impl;

private:
    Reply dispatch(const ReceivedRequest& request);
    void wait_out(std::chrono::milliseconds delay);

    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReceivedRequest> requests_;
    Handler gql_handler_;
    Handler get_handler_;
    Handler request_handler_;
    bool stopping_ = false;
};

}  // namespace lumbrake::testing
