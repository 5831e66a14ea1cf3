#include "Preview.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "GuardedServer.h"
#include "Interrupt.h"
#include "LatestWins.h"
#include "MemoryBudget.h"
#include "PreviewAccess.h"
#include "PreviewAssets.h"
#include "PreviewSession.h"
#include "Routes.h"
#include "UsageError.h"
#include "pellux_host/HostError.h"

namespace pellux::cli {

namespace {

// Requests carry a few settings; anything larger is refused unread.
constexpr std::size_t kMaxBody = 16 * 1024;
constexpr const char* kLoopback = "127.0.0.1";
// How long a stop waits for a render in progress.
constexpr std::chrono::milliseconds kStopGrace{700};

// The page's own files and data only, nothing from elsewhere; the mapping
// plot arrives as a data: address.
constexpr const char* kContentPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; form-action 'none'; frame-ancestors 'none'; base-uri 'none'";

const PreviewAsset* findAsset(const std::string& path) {
    const std::string wanted = path == "/" ? "/index.html" : path;
    for (const PreviewAsset& asset : previewAssets()) {
        if (asset.path == wanted) return &asset;
    }
    return nullptr;
}

// Sends `body` as it is: a body of known length goes out uncompressed,
// whereas httplib would compress a JSON body for a browser that accepts
// brotli, which at its default quality takes seconds for a frame and gains
// nothing over the loopback.
void sendUncompressed(httplib::Response& res, std::string body, const char* type) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    res.set_content_provider(
        shared->size(), type,
        [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(shared->data() + offset, length);
        });
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    // The message may quote what the request sent, bytes that are not
    // UTF-8 included; those are replaced rather than refused.
    res.set_content(nlohmann::json{{"error", message}}.dump(
                        -1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json");
}

// Answers a request through `handle`, turning what it throws into a 4xx
// answer that says what was wrong, or a 500 for a failure of the server's
// own (an input frame that no longer decodes).
template <class Handler>
void answer(httplib::Response& res, std::uint64_t maxMemory, const Handler& handle) {
    try {
        handle();
    } catch (const RequestError& error) {
        sendError(res, 400, error.what());
    } catch (const UsageError& error) {
        sendError(res, 400, error.what());
    } catch (const host::HostError& error) {
        sendError(res, 422,
                  std::string("the effect cannot render these settings: ") + error.what());
    } catch (const SettingsTooLarge& error) {
        sendError(res, 422,
                  std::string("the preview will not render these settings: ") + error.what());
    } catch (const std::bad_alloc&) {
        sendError(res, 503,
                  "the preview ran out of memory within the " + memoryText(maxMemory) +
                      " that --max-memory allows; use a lower resolution, or restart the "
                      "preview with a higher --max-memory");
    } catch (const std::exception& error) {
        sendError(res, 500, error.what());
    }
}

class PreviewServer {
public:
    PreviewServer(PreviewSession& session, std::uint64_t maxMemory)
        : session_(session), maxMemory_(maxMemory) {
        // Without httplib's SO_REUSEPORT, so that no other program can bind
        // the same port and take part of the page's requests.
        server_.set_socket_options([](socket_t sock) {
            const int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        server_.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                return screen(req, res);
            });
        server_.set_error_handler(httplib::Server::HandlerWithResponse(
            [](const httplib::Request& req, httplib::Response& res) {
                if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
                if (res.status == 413) {
                    sendError(
                        res, 413,
                        "the request body is larger than " + std::to_string(kMaxBody) + " bytes");
                } else {
                    sendError(res, res.status, "the request for " + req.path + " was refused");
                }
                return httplib::Server::HandlerResponse::Handled;
            }));
        server_.set_default_headers({{"Content-Security-Policy", kContentPolicy},
                                     {"X-Content-Type-Options", "nosniff"},
                                     {"Referrer-Policy", "no-referrer"},
                                     // Another site's page may not embed
                                     // the pictures either.
                                     {"Cross-Origin-Resource-Policy", "same-origin"},
                                     {"Cache-Control", "no-store"}});

        for (const Route& route : routes()) {
            const httplib::Server::Handler handler = [this, &route](const httplib::Request& req,
                                                                    httplib::Response& res) {
                (this->*route.handle)(req, res);
            };
            if (std::string_view(route.method) == "GET") {
                server_.Get(route.path, handler);
            } else {
                server_.Post(route.path, handler);
            }
        }
        for (const PreviewAsset& asset : previewAssets()) {
            const std::string path(asset.path);
            server_.Get(path, [path](const httplib::Request&, httplib::Response& res) {
                serveAsset(res, path);
            });
        }
    }

    // Binds 127.0.0.1 only; port 0 takes a free one. Returns the port.
    int bind(int port) {
        const int bound = server_.bindTo(kLoopback, port);
        if (bound <= 0) {
            throw JobError("cannot listen on " + std::string(kLoopback) + ":" +
                           std::to_string(port) +
                           "; the port may be in use (give another with --port, or 0)");
        }
        port_ = bound;
        access_.emplace(bound);
        return bound;
    }

    // The page's address, its access token included.
    std::string pageAddress() const { return access_->pageAddress(); }

    // Serves until Ctrl-C or SIGTERM. Returns false when a render was still
    // running kStopGrace after the stop, which this server must outlive.
    bool serve() {
        std::atomic<bool> ended{false};
        std::thread listening([&] {
            server_.listen_after_bind();
            ended = true;
        });
        while (!ended) {
            try {
                checkInterrupt();
            } catch (const Interrupted&) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const bool finished = server_.stopWithin(kStopGrace);
        listening.join();
        return finished;
    }

private:
    using Handle = void (PreviewServer::*)(const httplib::Request&, httplib::Response&);

    // A path the server answers, the one method it answers it with, and how.
    struct Route {
        const char* path;
        const char* method;
        Handle handle;
    };

    // Every path besides the page's files.
    static const std::vector<Route>& routes() {
        static const std::vector<Route> table = {
            {"/", "GET", &PreviewServer::page},
            {kStateRoute, "GET", &PreviewServer::state},
            {kOriginalRoute, "GET", &PreviewServer::original},
            {kFrameRoute, "GET", &PreviewServer::frame},
            {kRenderRoute, "POST", &PreviewServer::renderFrame},
            {kPresetRoute, "POST", &PreviewServer::preset},
        };
        return table;
    }

    void page(const httplib::Request&, httplib::Response& res) { serveAsset(res, "/"); }

    void state(const httplib::Request&, httplib::Response& res) {
        res.set_content(session_.stateJson(), "application/json");
    }

    void original(const httplib::Request& req, httplib::Response& res) {
        answer(res, maxMemory_, [&] {
            sendUncompressed(res, session_.originalPng(frameParameter(req)), "image/png");
        });
    }

    void frame(const httplib::Request& req, httplib::Response& res) {
        answer(res, maxMemory_, [&] {
            const std::string text = req.get_param_value("id");
            if (text.empty() || text.size() > 18 ||
                text.find_first_not_of("0123456789") != std::string::npos) {
                throw RequestError("id '" + text + "' is not a rendered frame's number");
            }
            std::optional<std::string> png = session_.renderedPng(std::stoull(text));
            if (!png) {
                sendError(res, 404,
                          "frame " + text + " is no longer kept; newer renders replaced it");
                return;
            }
            sendUncompressed(res, std::move(*png), "image/png");
        });
    }

    void renderFrame(const httplib::Request& req, httplib::Response& res) {
        answer(res, maxMemory_, [&] {
            const PreviewRequest request = session_.parseRequest(req.body);
            std::string reply;
            const bool ran = renders_.run([&] {
                std::lock_guard<std::mutex> lock(effect_);
                reply = session_.render(request);
            });
            if (!ran) {
                sendError(res, 409, "a newer render request took this one's place");
                return;
            }
            sendUncompressed(res, std::move(reply), "application/json");
        });
    }

    void preset(const httplib::Request& req, httplib::Response& res) {
        answer(res, maxMemory_, [&] {
            const PreviewRequest request = session_.parseRequest(req.body);
            std::lock_guard<std::mutex> lock(effect_);
            res.set_content(session_.preset(request), "application/json");
        });
    }

    static void serveAsset(httplib::Response& res, const std::string& path) {
        const PreviewAsset* asset = findAsset(path);
        res.set_content(std::string(asset->bytes), std::string(asset->type).c_str());
    }

    std::int64_t frameParameter(const httplib::Request& req) const {
        const std::string text = req.get_param_value("frame");
        const std::string range =
            std::to_string(session_.firstFrame()) + " to " + std::to_string(session_.lastFrame());
        if (text.empty() || text.size() > 15 ||
            text.find_first_not_of("0123456789") != std::string::npos) {
            throw RequestError("frame '" + text + "' is not a frame number; give one from " +
                               range);
        }
        const std::int64_t frame = std::stoll(text);
        if (frame < session_.firstFrame() || frame > session_.lastFrame()) {
            throw RequestError("frame " + text + " is not shown; give one from " + range);
        }
        return frame;
    }

    // Refuses, before anything is read or run: peers other than this
    // machine's 127.0.0.1, pages of other origins (a Host or Origin header
    // that names another site, as a rebound name would), requests that
    // another site's page makes, requests without the access token, unknown
    // paths, other methods, and request bodies that are not JSON or not sent
    // as kMaxBody bytes at most, counted in Content-Length.
    httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) {
        using Result = httplib::Server::HandlerResponse;
        const std::string port = std::to_string(port_);
        const std::string host = req.get_header_value("Host");
        const std::string origin = req.get_header_value("Origin");
        auto refuse = [&](int status, const std::string& message) {
            sendError(res, status, message);
            // The body, if any, stays unread: the connection cannot be reused.
            res.set_header("Connection", "close");
            GuardedServer::closeAfterAnswer();
            return Result::Handled;
        };
        if (req.remote_addr != kLoopback) {
            return refuse(403, "the preview answers this machine's 127.0.0.1 only");
        }
        if (host != std::string(kLoopback) + ":" + port && host != "localhost:" + port) {
            return refuse(403, "the preview answers requests for 127.0.0.1:" + port +
                                   " only, not for '" + host + "'");
        }
        if (req.has_header("Origin") && origin != "http://127.0.0.1:" + port &&
            origin != "http://localhost:" + port) {
            return refuse(403, "the preview answers its own page only, not '" + origin + "'");
        }
        // Browsers say where a request comes from: the page itself, or the
        // user (the address typed or opened from elsewhere, which carries
        // the token). A request from another site's page (an image it
        // embeds, a form it sends) is refused even with the cookie.
        const bool opening = access_->opening(req);
        const std::string site = req.get_header_value("Sec-Fetch-Site");
        if (!site.empty() && site != "same-origin" && site != "none" &&
            !(opening && req.get_header_value("Sec-Fetch-Mode") == "navigate")) {
            return refuse(403,
                          "the preview answers its own page only, not a request that "
                          "another page made (Sec-Fetch-Site: " +
                              site + ")");
        }
        if (!opening && !access_->admits(req)) {
            return refuse(403,
                          "the preview needs its access token: open the address "
                          "pellux-stretch preview printed, http://127.0.0.1:" +
                              port + "/?token=...");
        }
        if (opening) res.set_header("Set-Cookie", access_->cookie());
        const Route* route = nullptr;
        for (const Route& candidate : routes()) {
            if (req.path == candidate.path) route = &candidate;
        }
        if (route == nullptr && findAsset(req.path) != nullptr) {
            static const Route asset{"", "GET", &PreviewServer::page};
            route = &asset;
        }
        if (route == nullptr) {
            return refuse(404, "there is nothing at " + req.path +
                                   "; the page is at / and its data under /api/");
        }
        if (req.method != route->method) {
            res.set_header("Allow", route->method);
            return refuse(405, req.path + " answers " + route->method + " only, not " + req.method);
        }
        if (req.method == "POST" &&
            req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
            return refuse(415, req.path + " takes a JSON body (Content-Type: application/json)");
        }
        return screenBody(req, refuse);
    }

    // httplib reads a body sent in chunks or without a length to its end,
    // however long, and inflates a compressed one: only a body counted in
    // Content-Length, uncompressed, of at most kMaxBody bytes, is read.
    template <class Refuse>
    static httplib::Server::HandlerResponse screenBody(const httplib::Request& req,
                                                       const Refuse& refuse) {
        const std::string limit = std::to_string(kMaxBody) + " bytes";
        if (req.has_header("Transfer-Encoding")) {
            return refuse(411, "the preview takes a request body of at most " + limit +
                                   " sent with its Content-Length, not in chunks");
        }
        const std::string encoding = req.get_header_value("Content-Encoding");
        if (!encoding.empty() && encoding != "identity") {
            return refuse(415, "the preview takes a request body uncompressed, not as " + encoding);
        }
        const bool counted = req.has_header("Content-Length");
        const std::string length = req.get_header_value("Content-Length");
        if (counted && (length.empty() || length.size() > 15 ||
                        length.find_first_not_of("0123456789") != std::string::npos)) {
            return refuse(400, "Content-Length '" + length + "' is not a number of bytes");
        }
        const std::uint64_t bytes = counted ? std::stoull(length) : 0;
        if (req.method == "POST" && !counted) {
            return refuse(
                411, req.path + " takes a body of at most " + limit + " with its Content-Length");
        }
        if (req.method != "POST" && bytes > 0) {
            return refuse(400, req.method + " " + req.path + " takes no request body");
        }
        if (bytes > kMaxBody) {
            return refuse(413, "the request body is larger than " + limit);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    PreviewSession& session_;
    std::uint64_t maxMemory_;
    GuardedServer server_{kMaxBody};
    std::optional<PreviewAccess> access_;
    LatestWins renders_;
    // One effect instance at a time: renders and the UI updates of presets.
    std::mutex effect_;
    int port_ = 0;
};

}  // namespace

int runPreview(const host::PluginModule& module, const EffectControls& controls,
               const Invocation& invocation,
               const std::function<void(const std::string&)>& report) {
    const std::uint64_t maxMemory = invocation.settings.stretch.maxMemory;
    limitProcessMemory(maxMemory, invocation.settings.stretch.threads);
    PreviewSession session(module, controls, invocation);
    for (const std::string& warning : session.warnings()) report("warning: " + warning);
    PreviewServer server(session, maxMemory);
    server.bind(invocation.port);
    std::cout << server.pageAddress() << std::endl;
    report("previewing " + invocation.inputs.front().string() +
           "; open the address above in a browser (it holds the page's access token, keep it to "
           "yourself), press Ctrl-C to stop");
    if (!server.serve()) {
        // A render still runs on the server: the preview writes no file, so
        // nothing is lost by ending without waiting for it.
        report("preview stopped; the render in progress was left unfinished");
        std::cout.flush();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    report("preview stopped");
    return 0;
}

}  // namespace pellux::cli
