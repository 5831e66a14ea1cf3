// The preview's HTTP server: httplib's, with its connections held to bounds
// that a slow or hostile client cannot stretch. At most kMaxConnections are
// served at once, each on a thread of its own, and one beyond them is
// answered 503 at once; a request's head and body must arrive within
// kRequestTimeout of its first byte, whatever the client's pace, and be at
// most kMaxHead bytes besides the body; a connection idle for kIdleTimeout is
// closed; and stopping closes every connection at once.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace pellux::cli {

class GuardedServer : public httplib::Server {
public:
    static constexpr std::size_t kMaxConnections = 32;
    static constexpr std::size_t kMaxHead = 32 * 1024;
    static constexpr std::chrono::seconds kRequestTimeout{10};
    static constexpr std::chrono::seconds kIdleTimeout{5};
    // Writing an answer, which a client that reads slowly could drag out.
    static constexpr std::chrono::seconds kAnswerTimeout{30};

    // Bodies of at most `maxBody` bytes.
    explicit GuardedServer(std::size_t maxBody);
    ~GuardedServer() override;
    GuardedServer(const GuardedServer&) = delete;
    GuardedServer& operator=(const GuardedServer&) = delete;

    // Binds `host`, at `port` or, for 0, a free port, and returns the port,
    // or -1 when it cannot be had. Connections that arrive together queue
    // for their turn to be accepted rather than being dropped, as httplib's
    // queue of 5 would drop those of a page's burst beside slow clients.
    int bindTo(const std::string& host, int port);

    // Called from a handler that answers without reading the request's body:
    // the connection is closed once the answer is sent, after taking in, for
    // a moment, what the client still sends, so that it reads the answer.
    static void closeAfterAnswer();

    // Stops listening, closes every connection and waits up to `grace` for
    // their threads to end. Returns false when one still runs a handler (a
    // render, which cannot be cut short): its thread uses this server, which
    // must then outlive it.
    bool stopWithin(std::chrono::milliseconds grace);

    struct Connections;  // shared with the connections' threads

private:
    bool process_and_close_socket(socket_t sock) override;

    std::shared_ptr<Connections> connections_;
    std::size_t maxRequest_;
};

}  // namespace pellux::cli
