#include "GuardedServer.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace pellux::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Requests on one connection before it is closed, as httplib counts them.
constexpr std::size_t kRequestsPerConnection = 100;
// After a refusal, what of the unread request is taken in, at most, before
// the connection is closed.
constexpr std::size_t kDrainBytes = 256 * 1024;
constexpr std::chrono::milliseconds kDrainTime{500};

// Set on a connection's thread by closeAfterAnswer, and, on the listening
// thread, while it turns away a connection beyond the limit: each connection
// is served by one thread from start to end.
thread_local bool tCloseAfterAnswer = false;
thread_local bool tTurningAway = false;

// Waits until `sock` can be read (or written, with POLLOUT) or `deadline`
// passes; false then, or on an error.
bool waitFor(socket_t sock, short events, Clock::time_point deadline) {
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{sock, events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

void closeSocket(socket_t sock) {
    shutdown(sock, SHUT_RDWR);
    close(sock);
}

// The answer to a connection beyond the limit, sent without waiting: a
// fresh connection's send buffer takes it whole.
void turnAway(socket_t sock) {
    const std::string body = "{\"error\":\"the preview serves " +
                             std::to_string(GuardedServer::kMaxConnections) +
                             " connections at once and has as many; try again in a few seconds\"}";
    const std::string answer =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nRetry-After: 5\r\nConnection: close\r\n\r\n" + body;
    send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    closeSocket(sock);
}

void addressOf(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// A connection's socket as httplib reads and writes it, within the
// request's deadline and byte budget.
class GuardedStream : public httplib::Stream {
public:
    explicit GuardedStream(socket_t sock) : sock_(sock) {}

    // Waits up to kIdleTimeout for the next request; false when none came or
    // the client left.
    bool awaitRequest() {
        return begin_ < end_ || waitFor(sock_, POLLIN, Clock::now() + GuardedServer::kIdleTimeout);
    }

    // The next request may take `budget` bytes until kRequestTimeout from now.
    void startRequest(std::size_t budget) {
        readDeadline_ = Clock::now() + GuardedServer::kRequestTimeout;
        budget_ = budget;
        writeDeadline_.reset();
        spent_ = false;
    }

    // The request ran out of time or bytes: the rest of the connection
    // cannot be read as requests.
    bool spent() const { return spent_; }

    bool is_readable() const override {
        return begin_ < end_ || waitFor(sock_, POLLIN, readDeadline_);
    }

    bool is_writable() const override { return waitFor(sock_, POLLOUT, writeDeadline()); }

    ssize_t read(char* ptr, std::size_t size) override {
        if (budget_ == 0) {
            spent_ = true;
            return -1;
        }
        if (begin_ == end_) {
            if (!waitFor(sock_, POLLIN, readDeadline_)) {
                spent_ = true;
                return -1;
            }
            const ssize_t got = recv(sock_, buffer_, sizeof buffer_, 0);
            if (got <= 0) return got;
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        const std::size_t taken = std::min({size, end_ - begin_, budget_});
        std::memcpy(ptr, buffer_ + begin_, taken);
        begin_ += taken;
        budget_ -= taken;
        return static_cast<ssize_t>(taken);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        if (!writeDeadline_) writeDeadline_ = Clock::now() + GuardedServer::kAnswerTimeout;
        if (!waitFor(sock_, POLLOUT, *writeDeadline_)) return -1;
        return send(sock_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            addressOf(address, length, ip, port);
        }
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            addressOf(address, length, ip, port);
        }
    }

    socket_t socket() const override { return sock_; }

private:
    Clock::time_point writeDeadline() const {
        return writeDeadline_ ? *writeDeadline_ : Clock::now() + GuardedServer::kAnswerTimeout;
    }

    socket_t sock_;
    char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t budget_ = 0;
    bool spent_ = false;
    Clock::time_point readDeadline_{};
    std::optional<Clock::time_point> writeDeadline_;
};

// Takes in what the client still sends, for a moment, so that closing the
// connection does not reset it before the client has read the answer.
void drain(socket_t sock) {
    shutdown(sock, SHUT_WR);
    const Clock::time_point deadline = Clock::now() + kDrainTime;
    char buffer[16384];
    std::size_t taken = 0;
    while (taken < kDrainBytes && waitFor(sock, POLLIN, deadline)) {
        const ssize_t got = recv(sock, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        taken += static_cast<std::size_t>(got);
    }
}

}  // namespace

struct GuardedServer::Connections {
    std::mutex mutex;
    std::condition_variable ended;
    std::set<socket_t> open;  // the sockets being served
    std::size_t threads = 0;  // the connections' threads that run
    bool stopping = false;

    // Ends every connection's waiting at once; their threads then end, but
    // for one in a handler, which ends when the handler returns.
    void stop() {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        for (const socket_t sock : open) shutdown(sock, SHUT_RDWR);
    }
};

namespace {

// Each connection on a thread of its own, up to kMaxConnections; one beyond
// them is turned away on the listening thread, which never waits for it.
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(std::shared_ptr<GuardedServer::Connections> connections)
        : connections_(std::move(connections)) {}

    void enqueue(std::function<void()> fn) override {
        auto serve = std::make_shared<std::function<void()>>(std::move(fn));
        bool admitted = false;
        {
            std::lock_guard<std::mutex> lock(connections_->mutex);
            if (!connections_->stopping && connections_->threads < GuardedServer::kMaxConnections) {
                ++connections_->threads;
                admitted = true;
            }
        }
        if (admitted) {
            try {
                std::thread([serve, connections = connections_] {
                    (*serve)();
                    std::lock_guard<std::mutex> lock(connections->mutex);
                    --connections->threads;
                    connections->ended.notify_all();
                }).detach();
                return;
            } catch (const std::system_error&) {
                // No thread to be had: the connection is turned away.
                std::lock_guard<std::mutex> lock(connections_->mutex);
                --connections_->threads;
            }
        }
        tTurningAway = true;
        (*serve)();
        tTurningAway = false;
    }

    void shutdown() override { connections_->stop(); }

private:
    std::shared_ptr<GuardedServer::Connections> connections_;
};

}  // namespace

GuardedServer::GuardedServer(std::size_t maxBody)
    : connections_(std::make_shared<Connections>()), maxRequest_(kMaxHead + maxBody) {
    set_payload_max_length(maxBody);
    keep_alive_max_count_ = kRequestsPerConnection;
    new_task_queue = [connections = connections_] { return new ConnectionThreads(connections); };
}

GuardedServer::~GuardedServer() = default;

int GuardedServer::bindTo(const std::string& host, int port) {
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    // Listening again only sets the length of the queue.
    if (bound > 0) ::listen(svr_sock_, SOMAXCONN);
    return bound;
}

void GuardedServer::closeAfterAnswer() { tCloseAfterAnswer = true; }

bool GuardedServer::stopWithin(std::chrono::milliseconds grace) {
    connections_->stop();
    stop();
    std::unique_lock<std::mutex> lock(connections_->mutex);
    return connections_->ended.wait_for(lock, grace, [&] { return connections_->threads == 0; });
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    if (tTurningAway) {
        turnAway(sock);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(connections_->mutex);
        if (connections_->stopping) {
            closeSocket(sock);
            return false;
        }
        connections_->open.insert(sock);
    }
    GuardedStream stream(sock);
    bool refused = false;
    for (std::size_t served = 0; served < kRequestsPerConnection && stream.awaitRequest();
         ++served) {
        stream.startRequest(maxRequest_);
        tCloseAfterAnswer = false;
        bool closed = false;
        const bool answered =
            process_request(stream, served + 1 == kRequestsPerConnection, closed, nullptr);
        refused = tCloseAfterAnswer || stream.spent();
        if (!answered || closed || refused) break;
    }
    bool stopping = false;
    {
        std::lock_guard<std::mutex> lock(connections_->mutex);
        connections_->open.erase(sock);
        stopping = connections_->stopping;
    }
    if (refused && !stopping) drain(sock);
    closeSocket(sock);
    return true;
}

}  // namespace pellux::cli
