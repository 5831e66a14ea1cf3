// pellux-stretch preview as a server: the built program is started on a
// picture or a clip, and requests go to it over the loopback with httplib's
// client. Bad requests get a 4xx answer that says what was wrong, and the
// server keeps answering after each of them; frames come back as render
// writes them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Harness.h"
#include "gtest/gtest.h"

// Runs the built preview program as a child process and checks over real HTTP what it answers,
// down to the pixel values. A Preview spawns the program, takes the port and the access token from
// the first line it prints, and hands out clients that use them; it has to be constructed before
// any request, and it stops the child when it goes out of scope. Tests of rendering post settings
// to /api/render, follow the image path in the reply, and compare the stored pixels with a file
// that the render command wrote from the same options. Several tests run tables of cases, with
// SCOPED_TRACE naming the row that failed. Tests share no server: each starts its own with --port
// 0, so the system picks a free port.
extern char** environ;

namespace pellux::clitest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A running `pellux-stretch preview`, stopped with Ctrl-C (SIGINT).
class Preview {
public:
    // Starts the program and returns only after it has printed its address, so a test can send
    // requests at once. Any failure throws. The destructor does not run for an object whose
    // constructor threw, which is why the branches below call stop() themselves before throwing.
    explicit Preview(const std::vector<std::string>& args) {
        std::vector<std::string> all = {PELLUX_STRETCH_PROGRAM, "preview"};
        all.insert(all.end(), args.begin(), args.end());
        // The pointers lead into the strings of `all`, so that vector must not change or go away
        // before posix_spawn has read them. The null at the end marks where the arguments stop.
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the child in the order they are added: its standard output becomes
        // the write end of the pipe, and then the read end, which only the parent uses, is closed.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Standard error goes to a file and not to a second pipe: nobody has to drain it while the
        // server runs, and a test can read it at any time through errors().
        const std::string errors = (logs_ / "err").string();
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT, 0644);
        // posix_spawn reports failure by its return value, not through errno. The child gets the
        // environment of the test process.
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its copy of the write end. With it open, a child that died before
        // printing a full line would never give end of file, and the read loop below would wait
        // forever.
        close(out[1]);
        if (spawned != 0) throw std::runtime_error("cannot start pellux-stretch");
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        const std::string prefix = "http://127.0.0.1:";
        // rfind with position 0 can match only at the start, so this asks whether the line begins
        // with the prefix. An empty line, as left by a program that exited early, fails here too.
        if (line.rfind(prefix, 0) != 0) {
            stop();
            throw std::runtime_error("preview printed no address but '" + line +
                                     "': " + readFile(logs_ / "err"));
        }
        // stoi stops at the first character that is not a digit: from "41234/?token=ab" it takes
        // 41234 and leaves the rest for the token search below.
        port_ = std::stoi(line.substr(prefix.size()));
        const std::size_t token = line.find("/?token=");
        if (token == std::string::npos) {
            stop();
            throw std::runtime_error("preview printed no access token: '" + line + "'");
        }
        // "/?token=" is 8 characters long; whatever follows it up to the end of the line is the
        // token.
        token_ = line.substr(token + 8);
    }
    // The body runs before the members are destroyed, so the child has ended by the time logs_,
    // which holds its error file, goes away.
    ~Preview() { stop(); }

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    // A client that sends the access token, as a script would.
    httplib::Client client() const {
        // Headers set on a request are added to this default one, so a test can send a foreign
        // Host or Origin together with a valid token.
        httplib::Client c = anonymousClient();
        c.set_default_headers({{"Authorization", "Bearer " + token_}});
        return c;
    }
    // A client without the token, for tests that supply their own credentials or none. Each call
    // makes a new client with its own connection.
    httplib::Client anonymousClient() const {
        httplib::Client c("127.0.0.1", port_);
        // A render is answered only when it is done, so reads may wait up to 120 seconds before
        // the client gives up.
        c.set_read_timeout(120, 0);
        return c;
    }

    // Sends Ctrl-C and returns the exit status (-1 if it did not exit).
    int stop() {
        // Makes stop() repeatable: a test may call it to check the exit status, and the
        // destructor's later call finds pid_ at -1 and returns the stored status without
        // signalling anything.
        if (pid_ <= 0) return status_;
        kill(pid_, SIGINT);
        int raw = 0;
        // Waits until the child has really ended, which also reaps it. There is no time limit, so
        // a server that ignored SIGINT would hang the test here.
        waitpid(pid_, &raw, 0);
        pid_ = -1;
        // A child that was ended by a signal has no exit status and gives -1, so a test that
        // expects 0 tells a crash or an unhandled SIGINT from an orderly exit.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return status_;
    }
    // Can be read while the server still runs; it then holds what has been written up to that
    // moment.
    std::string errors() const { return readFile(logs_ / "err"); }

private:
    TempDir logs_;
    // Above 0 only while there is a child to stop; stop() sets it back to -1.
    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_;
    // The result of the last stop(); -1 until then.
    int status_ = -1;
};

// The text of the "error" field, for comparing and for failure messages. It does not throw on a
// bad answer: no connection, a body that is not JSON, or a missing or non-string field give a text
// in brackets, which then shows up in the failed expectation.
std::string errorOf(const httplib::Result& result) {
    if (!result) return "(no answer)";
    try {
        return Json::parse(result->body).at("error").get<std::string>();
    } catch (const std::exception&) {
        // At most 200 characters of the body are quoted, so an unexpected page or picture does not
        // flood the test log.
        return "(no JSON error in '" + result->body.substr(0, 200) + "')";
    }
}

// The PNG a render answer names, fetched and written to `path`.
void savePicture(const Preview& preview, const Json& reply, const fs::path& path) {
    // The reply holds a path on the same server, not the picture itself, so a second request with
    // the token is needed.
    const httplib::Result result = preview.client().Get(reply.at("image").get<std::string>());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << errorOf(result);
    EXPECT_EQ(result->get_header_value("Content-Type"), "image/png");
    writeFile(path, result->body);
}

// The values both files store, colour beside alpha as it is kept there.
void expectSamePixels(const fs::path& shown, const fs::path& written) {
    const Image a = readStoredImage(shown);
    const Image b = readStoredImage(written);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(a.channels, b.channels);
    ASSERT_EQ(a.format, b.format);
    EXPECT_EQ(a.pixels, b.pixels) << shown << " and " << written << " differ";
}

// One request and the answer it should get. `what` names the row in failure traces; `body` and
// `contentType` are used for POST only, and `headers` go out beside the access token.
struct BadRequest {
    const char* what;
    const char* method;
    std::string path;
    std::string body;
    const char* contentType;
    httplib::Headers headers;
    int status;
    std::string message;  // a part of the error the answer gives
};

// The port is needed because the refusal of a foreign Host names the server's own address, and the
// port is known only once the server runs.
std::vector<BadRequest> badRequests(int port) {
    // Valid JSON of 12 + 16000 + 1 = 16013 bytes, well below the body of 1 << 20 spaces that is
    // refused for its size. It therefore gets as far as the check of its type, and the expected
    // error is that settings is an array and not an object.
    const std::string deep =
        "{\"settings\":" + std::string(8000, '[') + std::string(8000, ']') + "}";
    // Each row breaks one rule and keeps the rest valid, so the expected message shows which check
    // refused it. Malformed or out-of-range content gives 400, while 422 is for requests that are
    // well formed but ask for a frame that cannot be made: "30000x1" is an allowed composition
    // size, yet its ratio would stretch the picture too far. The 403 rows carry a valid token,
    // which does not make up for a foreign Host or Origin. Range limits are tried just outside, as
    // with 0 and 100.5 for 1 to 100.
    return {
        {"unknown path", "GET", "/nothing", "", "", {}, 404, "there is nothing at /nothing"},
        {"a page file that is not there", "GET", "/secret.js", "", "", {}, 404, "nothing at"},
        {"render by GET", "GET", "/api/render", "", "", {}, 405, "answers POST only"},
        {"state by POST", "POST", "/api/state", "{}", "application/json", {}, 405, "GET only"},
        {"a body that is not JSON",
         "POST",
         "/api/render",
         "settings=1",
         "text/plain",
         {},
         415,
         "takes a JSON body"},
        {"malformed JSON",
         "POST",
         "/api/render",
         "{\"settings\": ",
         "application/json",
         {},
         400,
         "not valid JSON"},
        {"JSON that is not an object",
         "POST",
         "/api/render",
         "[1, 2]",
         "application/json",
         {},
         400,
         "must be a JSON object"},
        {"no settings",
         "POST",
         "/api/render",
         "{}",
         "application/json",
         {},
         400,
         "with the settings"},
        {"an unknown field",
         "POST",
         "/api/render",
         R"({"settings": {}, "colour": "red"})",
         "application/json",
         {},
         400,
         "unknown field 'colour'"},
        {"settings not an object",
         "POST",
         "/api/render",
         R"({"settings": 3})",
         "application/json",
         {},
         400,
         "settings must be a JSON object"},
        {"an unknown control",
         "POST",
         "/api/render",
         R"({"settings": {"zoom": 2}})",
         "application/json",
         {},
         400,
         "zoom is not a control"},
        {"below the declared range",
         "POST",
         "/api/render",
         R"({"settings": {"protected-area": 0}})",
         "application/json",
         {},
         400,
         "Protected Area takes 1 to 100"},
        {"above the declared range",
         "POST",
         "/api/render",
         R"({"settings": {"protected-area": 100.5}})",
         "application/json",
         {},
         400,
         "out of range"},
        {"far above the range",
         "POST",
         "/api/render",
         R"({"settings": {"curvature": 1e308}})",
         "application/json",
         {},
         400,
         "Curvature takes 1 to 10"},
        {"an angle beyond its fixed point",
         "POST",
         "/api/render",
         R"({"settings": {"hue": 40000}})",
         "application/json",
         {},
         400,
         "out of range"},
        {"a number in quotes",
         "POST",
         "/api/render",
         R"({"settings": {"protected-area": "30"}})",
         "application/json",
         {},
         400,
         "must be a number"},
        {"an unknown choice",
         "POST",
         "/api/render",
         R"({"settings": {"format": "5:4"}})",
         "application/json",
         {},
         400,
         "'5:4' is not a choice"},
        {"a switch given a number",
         "POST",
         "/api/render",
         R"({"settings": {"overlay": 1}})",
         "application/json",
         {},
         400,
         "must be true or false"},
        {"a frame the picture lacks",
         "POST",
         "/api/render",
         R"({"settings": {}, "frame": 5})",
         "application/json",
         {},
         400,
         "frame 5 is not shown"},
        {"a negative frame",
         "POST",
         "/api/render",
         R"({"settings": {}, "frame": -1})",
         "application/json",
         {},
         400,
         "is not shown"},
        {"a fractional frame",
         "POST",
         "/api/render",
         R"({"settings": {}, "frame": 0.5})",
         "application/json",
         {},
         400,
         "whole number"},
        {"an unknown resolution",
         "POST",
         "/api/render",
         R"({"settings": {}, "resolution": "tiny"})",
         "application/json",
         {},
         400,
         "is not a resolution"},
        {"a draft resolution as a number",
         "POST",
         "/api/render",
         R"({"settings": {}, "draft": 2})",
         "application/json",
         {},
         400,
         "is not a resolution"},
        {"a composition frame without a size",
         "POST",
         "/api/render",
         R"({"settings": {"format": "auto"}, "comp": "big"})",
         "application/json",
         {},
         400,
         "not a composition frame"},
        {"a composition frame of side 0",
         "POST",
         "/api/render",
         R"({"settings": {"format": "auto"}, "comp": "0x100"})",
         "application/json",
         {},
         400,
         "not a composition frame"},
        {"a composition frame above the host's limit",
         "POST",
         "/api/render",
         R"({"settings": {"format": "auto"}, "comp": "40000x100"})",
         "application/json",
         {},
         400,
         "from 1 to 30000"},
        {"Auto without a composition frame",
         "POST",
         "/api/render",
         R"({"settings": {"format": "auto"}})",
         "application/json",
         {},
         400,
         "takes the ratio of the composition frame"},
        {"a frame the host cannot hold",
         "POST",
         "/api/render",
         R"({"settings": {"format": "auto"}, "comp": "30000x1"})",
         "application/json",
         {},
         422,
         "--comp 30000x1 would stretch the picture to"},
        // Its output alone, 30000 x 30000 pixels of 4 bytes, is 3.4 GiB;
        // the PNG made of it takes as much again.
        {"a frame that needs more than --max-memory allows",
         "POST",
         "/api/render",
         R"({"settings": {"format": "auto"}, "comp": "30000x30000"})",
         "application/json",
         {},
         422,
         "more than the 4 GiB that --max-memory allows"},
        {"a control given twice",
         "POST",
         "/api/render",
         R"({"settings": {"format": "16:9", "format": "4:3"}})",
         "application/json",
         {},
         400,
         "settings: format is given twice"},
        {"a field given twice",
         "POST",
         "/api/preset",
         R"({"settings": {}, "frame": 0, "frame": 0})",
         "application/json",
         {},
         400,
         "the request: frame is given twice"},
        {"a body above the limit",
         "POST",
         "/api/render",
         std::string(1 << 20, ' '),
         "application/json",
         {},
         413,
         "larger than"},
        {"JSON nested 8000 deep",
         "POST",
         "/api/render",
         deep,
         "application/json",
         {},
         400,
         "settings must be a JSON object"},
        {"a string that is not UTF-8",
         "POST",
         "/api/render",
         "{\"settings\": {\"format\": \"\xff\"}}",
         "application/json",
         {},
         400,
         "not valid JSON"},
        {"a preset of an out-of-range value",
         "POST",
         "/api/preset",
         R"({"settings": {"vertical-amount": -1}})",
         "application/json",
         {},
         400,
         "Amount takes 0 to 100"},
        {"an original without a frame",
         "GET",
         "/api/original",
         "",
         "",
         {},
         400,
         "not a frame number"},
        {"an original of a word",
         "GET",
         "/api/original?frame=one",
         "",
         "",
         {},
         400,
         "not a frame number"},
        {"an original the picture lacks",
         "GET",
         "/api/original?frame=1",
         "",
         "",
         {},
         400,
         "frame 1 is not shown"},
        {"another site's name",
         "GET",
         "/api/state",
         "",
         "",
         {{"Host", "evil.example"}},
         403,
         "127.0.0.1:" + std::to_string(port) + " only"},
        {"another site's page",
         "POST",
         "/api/render",
         R"({"settings": {}})",
         "application/json",
         {{"Origin", "http://evil.example"}},
         403,
         "its own page only"},
    };
}

// GET rows go out without body or content type; any other method is sent as POST, so a row with a
// third method would need a branch of its own here.
httplib::Result send(httplib::Client& client, const BadRequest& request) {
    if (std::string(request.method) == "GET") return client.Get(request.path, request.headers);
    return client.Post(request.path, request.headers, request.body, request.contentType);
}

TEST(PreviewServer, AnswersEachBadRequestWithA4xxAndKeepsServing) {
    Preview preview({PELLUX_DEMO_PHOTO, "--port", "0"});
    // A new client for each row gives each its own connection, so an answer after which the server
    // closes the connection cannot disturb the next row.
    for (const BadRequest& request : badRequests(preview.port())) {
        SCOPED_TRACE(request.what);
        httplib::Client client = preview.client();
        const httplib::Result result = send(client, request);
        // An ASSERT, because result->status on a request that got no answer would dereference
        // nothing. A wrong status or message below is only recorded, and the remaining rows still
        // run.
        ASSERT_TRUE(result) << "no answer: " << httplib::to_string(result.error());
        EXPECT_EQ(result->status, request.status) << result->body.substr(0, 300);
        EXPECT_TRUE(mentions(errorOf(result), request.message)) << errorOf(result);
        // A valid request after each bad one ties a dead or stuck server to the row that caused
        // it.
        const httplib::Result state = preview.client().Get("/api/state");
        ASSERT_TRUE(state) << "the server stopped answering";
        EXPECT_EQ(state->status, 200);
    }
    // After all the bad requests SIGINT must still lead to an orderly exit with status 0;
    // otherwise the server's error output is printed.
    EXPECT_EQ(preview.stop(), 0) << preview.errors();
}

// The token the preview printed opens the page and sets the cookie that its
// requests then carry; nothing is answered without it, and nothing that
// another site's page asks for, cookie or not.
TEST(PreviewServer, AnswersTheHolderOfItsTokenOnly) {
    Preview preview({PELLUX_DEMO_PHOTO, "--port", "0"});
    const std::string cookieName = "pellux-preview-" + std::to_string(preview.port());
    const std::string cookie = cookieName + "=" + preview.token();
    // Same length as the real token and different in the last character only: a final '0' becomes
    // '1', and anything else becomes '0'. A comparison that looked at the length or at a leading
    // part would accept it.
    std::string wrong = preview.token();
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    struct Case {
        const char* what;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    // The token is tried in each place it may travel: the Authorization header, the cookie and the
    // query, where it counts only for the page at "/". The Sec-Fetch headers are what a browser
    // adds to tell where a request came from. Rows without them stand for scripts. A link from
    // elsewhere may open the page if its address holds the token, but the cookie alone does not
    // help a request that another site or another port started.
    const Case cases[] = {
        {"no token", "/api/state", {}, 403},
        {"no token for the page", "/", {}, 403},
        {"no token for the picture", "/api/original?frame=0", {}, 403},
        {"the token as a bearer",
         "/api/state",
         {{"Authorization", "Bearer " + preview.token()}},
         200},
        {"another token", "/api/state", {{"Authorization", "Bearer " + wrong}}, 403},
        {"a part of the token",
         "/api/state",
         {{"Authorization", "Bearer " + preview.token().substr(0, 32)}},
         403},
        {"the token with more after it",
         "/api/state",
         {{"Authorization", "Bearer " + preview.token() + "0"}},
         403},
        {"the cookie among others",
         "/api/original?frame=0",
         {{"Cookie", "theme=dark; " + cookie + "; lang=en"}},
         200},
        {"the token in another port's cookie",
         "/api/state",
         {{"Cookie", "pellux-preview-1=" + preview.token()}},
         403},
        {"the page's address", "/?token=" + preview.token(), {}, 200},
        {"the page's address with another token", "/?token=" + wrong, {}, 403},
        {"the token in the query of data", "/api/state?token=" + preview.token(), {}, 403},
        {"the page's own request",
         "/api/state",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}},
         200},
        {"the address opened from a link elsewhere",
         "/?token=" + preview.token(),
         {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}},
         200},
        {"another site's image of the picture",
         "/api/original?frame=0",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}},
         403},
        // Another port of 127.0.0.1 is the same site: another user's page.
        {"a page of another port",
         "/api/state",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-site"}, {"Sec-Fetch-Mode", "cors"}},
         403},
        {"another site's link to the page without the token",
         "/",
         {{"Cookie", cookie}, {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}},
         403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The client without a token is used so that only the row's own headers or path can grant
        // access.
        const httplib::Result result = preview.anonymousClient().Get(c.path, c.headers);
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, c.status) << result->body.substr(0, 300);
        // Expected on refusals as well as on successes; it tells browsers not to hand the answer
        // to a page of another origin.
        EXPECT_EQ(result->get_header_value("Cross-Origin-Resource-Policy"), "same-origin");
        // A refusal must not give away what it protects, neither as a cookie nor in the text of
        // the error.
        if (c.status == 403) {
            EXPECT_FALSE(result->has_header("Set-Cookie"));
            EXPECT_FALSE(mentions(result->body, preview.token())) << result->body;
        }
    }

    // Opening the page by its printed address is the step that moves the token from the address
    // into a cookie, so this answer is looked at in detail.
    const httplib::Result opened = preview.anonymousClient().Get("/?token=" + preview.token());
    ASSERT_TRUE(opened);
    const std::string set = opened->get_header_value("Set-Cookie");
    // The semicolon in the comparison makes sure that the cookie's value ends where the token
    // ends. HttpOnly, checked below, keeps the cookie from the page's scripts, and SameSite=Strict
    // keeps browsers from sending it with requests that other sites start.
    EXPECT_EQ(set.rfind(cookie + ";", 0), 0u) << set;
    for (const char* attribute : {"; Path=/", "; HttpOnly", "; SameSite=Strict"}) {
        EXPECT_TRUE(mentions(set, attribute)) << set;
    }
    const httplib::Result refused = preview.anonymousClient().Get("/api/state");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(mentions(errorOf(refused), "needs its access token")) << errorOf(refused);
}

TEST(PreviewServer, RefusesPeersOtherThan127001) {
    Preview preview({PELLUX_DEMO_PHOTO, "--port", "0"});
    const int peer = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(peer, 0);
    // Zeroed, so the source port is 0 and the system picks one; only the source address is fixed.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Socket addresses hold the port in network byte order, hence htons.
    to.sin_port = htons(static_cast<std::uint16_t>(preview.port()));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // The Host is correct and there is no token. "Connection: close" makes the server end the
    // connection after its answer, which the read loop below needs to finish.
    const std::string request =
        "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(preview.port()) +
        "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(write(peer, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[4096];
    // An answer may arrive in several pieces, so they are joined until read gives 0 at the end of
    // the connection or -1 on an error.
    for (ssize_t n; (n = read(peer, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    close(peer);
    EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer.substr(0, 200);
    EXPECT_TRUE(mentions(answer, "127.0.0.1 only")) << answer;
}

TEST(PreviewServer, ServesThePageFromTheProgram) {
    Preview preview({PELLUX_DEMO_PHOTO, "--port", "0"});
    httplib::Client client = preview.client();
    struct File {
        const char* path;
        const char* type;
        const char* part;
    };
    // Each file is recognised by a piece of its content that ties it to the others: the page loads
    // the script, and the script calls the render address.
    for (const File& file : {File{"/", "text/html", "<script src=\"/preview.js\">"},
                             File{"/preview.js", "text/javascript", "/api/render"},
                             File{"/preview.css", "text/css", "#viewer"}}) {
        SCOPED_TRACE(file.path);
        const httplib::Result result = client.Get(file.path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        // Looks for the type within the header and not for equality, since a charset may follow
        // it.
        EXPECT_TRUE(mentions(result->get_header_value("Content-Type"), file.type));
        EXPECT_TRUE(mentions(result->body, file.part));
        // Nothing but the page's own files and data: addresses.
        EXPECT_TRUE(
            mentions(result->get_header_value("Content-Security-Policy"), "default-src 'none'"));
    }
}

// Each resolution through the host's downsampling, as render --resolution
// writes it.
TEST(PreviewServer, RendersWhatRenderWritesAtEachResolution) {
    // Declared before the preview and so destroyed after it, when the server has stopped.
    TempDir dir;
    Preview preview({PELLUX_DEMO_PHOTO, "--port", "0", "--protected-area", "25"});
    struct Case {
        const char* draft;
        std::vector<std::string> options;
    };
    // Each options list serves twice: turned into JSON settings for the page, and passed unchanged
    // to render. A new option therefore has to fit the conversion in the loop below. The "full"
    // row names no resolution, as that is what render uses without one.
    const Case cases[] = {
        {"full", {"--format", "4:3", "--protected-area", "25"}},
        {"half", {"--format", "21:9", "--protected-area", "25", "--resolution", "half"}},
        {"third",
         {"--format", "16:9", "--protected-area", "25", "--vertical", "none", "--resolution",
          "third"}},
        {"quarter",
         {"--format", "custom", "--protected-area", "25", "--aspect", "2.5", "--colormap", "--hue",
          "90", "--resolution", "quarter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draft);
        Json settings = Json::object();
        // Turns command line options into settings. The quarter row becomes format "custom",
        // protected-area 25, aspect 2.5, colormap true and hue 90. Options with a value advance i
        // once more to take it; --colormap has none, so it must not.
        for (std::size_t i = 0; i < c.options.size(); ++i) {
            const std::string key = c.options[i].substr(2);
            // The resolution is not a setting: its value is skipped here and sent in the request's
            // "draft" field instead.
            if (key == "resolution") {
                ++i;
            } else if (key == "colormap") {
                settings[key] = true;
            } else if (key == "format" || key == "vertical") {
                settings[key] = c.options[++i];
            } else {
                // Every option not named above is taken as a number, and stod throws on text. An
                // option with another kind of value needs its own branch.
                settings[key] = std::stod(c.options[++i]);
            }
        }
        const Json body = {{"settings", settings}, {"draft", c.draft}};
        const httplib::Result result =
            preview.client().Post("/api/render", body.dump(), "application/json");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << errorOf(result);
        const Json reply = Json::parse(result->body);
        // The request said "draft", but the reply names the resolution it used under "resolution".
        EXPECT_EQ(reply.at("resolution"), c.draft);
        savePicture(preview, reply, dir / (std::string(c.draft) + "-page.png"));
        std::vector<std::string> args = {"render", PELLUX_DEMO_PHOTO, "-o",
                                         (dir / (std::string(c.draft) + ".png")).string()};
        // The same options in the same order, so that any difference in the pixels comes from the
        // preview and not from the settings.
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult rendered = runTool(args);
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        expectSamePixels(dir / (std::string(c.draft) + "-page.png"),
                         dir / (std::string(c.draft) + ".png"));
    }
}

// Colour and alpha that change across the picture, the alpha never 0, so
// that colour stored straight and colour multiplied by alpha differ.
Image softPicture(int width, int height, const std::string& format, int orientation) {
    Image image{width, height, 4, format, {}, {}, orientation};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float across = static_cast<float>(x) / static_cast<float>(width - 1);
            const float down = static_cast<float>(y) / static_cast<float>(height - 1);
            image.pixels.insert(image.pixels.end(),
                                {across, down, 0.5f, 0.15f + 0.8f * (across + down) / 2});
        }
    }
    return image;
}

// Pictures with alpha keep their colour straight, and one with an EXIF
// orientation is shown upright, as render writes them.
TEST(PreviewServer, ShowsPicturesWithAlphaAndTurnedOnesAsRenderWritesThem) {
    TempDir dir;
    struct Case {
        const char* input;
        Image picture;
        int width;  // as seen, upright
        int height;
    };
    // Orientation 6 is a quarter turn, so the file stored as 64 x 40 is seen as 40 x 64. The two
    // rows also cover 8 and 16 bits per sample.
    const Case cases[] = {
        {"soft.png", softPicture(64, 40, "uint8", 1), 64, 40},
        {"turned.tif", softPicture(64, 40, "uint16", 6), 40, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const fs::path input = dir / c.input;
        writeImage(input, c.picture);
        // Each row needs a server of its own, because a preview shows the one input it was started
        // on.
        Preview preview({input.string(), "--port", "0", "--format", "21:9"});
        const Json state = Json::parse(preview.client().Get("/api/state")->body);
        // The size reported to the page must already be that of the upright picture.
        EXPECT_EQ(state.at("input").at("width"), c.width);
        EXPECT_EQ(state.at("input").at("height"), c.height);

        const httplib::Result original = preview.client().Get("/api/original?frame=0");
        ASSERT_TRUE(original);
        ASSERT_EQ(original->status, 200) << errorOf(original);
        const std::string name = input.stem().string();
        writeFile(dir / (name + "-original.png"), original->body);
        const Image shown = readStoredImage(dir / (name + "-original.png"));
        ASSERT_EQ(shown.width, c.width);
        // The loop below reads four values for each pixel, so an original that had lost its alpha
        // must stop the test here.
        ASSERT_EQ(shown.channels, 4);
        // The top right corner as seen: stored at the top right, or, turned
        // a quarter clockwise to be seen (orientation 6), at the top left.
        const std::size_t corner =
            (static_cast<std::size_t>(c.picture.orientation == 6 ? 0 : c.picture.width - 1)) * 4;
        // Both indexes lie in the first row. For soft.png they are the same, 63 * 4 = 252; for
        // turned.tif the shown corner is at 39 * 4 = 156 and the stored one at 0.
        const std::size_t seen = static_cast<std::size_t>(c.width - 1) * 4;
        for (int channel = 0; channel < 4; ++channel) {
            // One step of 8 bits is allowed for rounding. That is far too little to hide colour
            // multiplied by alpha: the first channel in the corner of soft.png is 1 and would come
            // out as 0.55.
            EXPECT_NEAR(shown.pixels[seen + channel], c.picture.pixels[corner + channel], 1.0 / 255)
                << "channel " << channel;
        }

        const Json body = {{"settings", {{"format", "21:9"}}}};
        const httplib::Result result =
            preview.client().Post("/api/render", body.dump(), "application/json");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << errorOf(result);
        savePicture(preview, Json::parse(result->body), dir / (name + "-page.png"));
        // The page and render must agree exactly here, unlike the original above, because both go
        // through the same stretch and the same way of storing the result.
        const RunResult rendered =
            runTool({"render", input.string(), "-o", (dir / (name + "-render.png")).string(),
                     "--format", "21:9"});
        ASSERT_EQ(rendered.status, 0) << rendered.err;
        expectSamePixels(dir / (name + "-page.png"), dir / (name + "-render.png"));
        EXPECT_EQ(preview.stop(), 0) << preview.errors();
    }
}

TEST(PreviewCommand, RefusesADamagedPictureUnlessDamageIsAllowed) {
    TempDir dir;
    const fs::path half = dir / "half.jpg";
    writeHalfAJpeg(half);

    // Without the option the program must end with an error before it serves anything, and the
    // message has to name the option that would let the picture through.
    const RunResult refused = runTool({"preview", half.string(), "--port", "0"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_TRUE(mentions(refused.err, "half.jpg is truncated or damaged")) << refused.err;
    EXPECT_TRUE(mentions(refused.err, "--allow-damaged")) << refused.err;

    Preview preview({half.string(), "--port", "0", "--allow-damaged"});
    // Read straight after construction, so the warning has to be written before the address is
    // printed.
    EXPECT_TRUE(mentions(preview.errors(), "warning: " + half.string() + " is truncated"))
        << preview.errors();
    // Empty settings leave every control at its default, which matches the render run below that
    // is given no options for the effect.
    const Json body = {{"settings", Json::object()}};
    const httplib::Result result =
        preview.client().Post("/api/render", body.dump(), "application/json");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << errorOf(result);
    // The command has to carry the option, or a user who copied it would have render refuse the
    // same picture.
    const std::string command = Json::parse(result->body).at("command");
    EXPECT_TRUE(mentions(command, " --allow-damaged")) << command;
    const RunResult rendered =
        runTool({"render", half.string(), "-o", (dir / "render.png").string(), "--allow-damaged"});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    savePicture(preview, Json::parse(result->body), dir / "page.png");
    expectSamePixels(dir / "page.png", dir / "render.png");
}

// --max-memory holds the preview's renders as it holds render's jobs, and
// the page's command carries it.
TEST(PreviewCommand, RefusesRendersBeyondItsMemoryCap) {
    const Json body = {{"settings", {{"format", "21:9"}}}};
    struct Case {
        const char* cap;
        int status;
        std::string part;  // of the error, or of the command
    };
    // The cap does not keep the server from starting, only from rendering: under 1M the preview
    // opens and answers 422. The command gives the cap in bytes, 2G being 2 * 1024 * 1024 * 1024 =
    // 2147483648.
    const Case cases[] = {
        {"1M", 422, "more than the 1 MiB that --max-memory allows"},
        {"2G", 200, " --max-memory 2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        Preview preview({PELLUX_DEMO_PHOTO, "--port", "0", "--max-memory", c.cap});
        const httplib::Result result =
            preview.client().Post("/api/render", body.dump(), "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body.substr(0, 300);
        // The text to look at depends on the outcome: a reply with status 200 has a command and no
        // error to quote, and a refusal has only the error.
        const std::string said = c.status == 200
                                     ? Json::parse(result->body).at("command").get<std::string>()
                                     : errorOf(result);
        EXPECT_TRUE(mentions(said, c.part)) << said;
        EXPECT_EQ(preview.stop(), 0) << preview.errors();
    }
}

TEST(PreviewServer, GreysOutAndLeavesOutWhatTheEffectDisables) {
    Preview preview({PELLUX_DEMO_PHOTO, "--port", "0"});
    // The README: --aspect belongs to --format custom, the colour map's
    // settings to --colormap, the curvature to the curves that have one.
    const Json body = {{"settings",
                        {{"format", "16:9"},
                         {"aspect", 3},
                         {"interpolation", "linear"},
                         {"curvature", 7},
                         {"hue", 45},
                         {"protected-area", 30}}}};
    const httplib::Result result =
        preview.client().Post("/api/render", body.dump(), "application/json");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << errorOf(result);
    const Json reply = Json::parse(result->body);
    const auto disabled = reply.at("disabled").get<std::vector<std::string>>();
    // Saturation and lightness were not sent and are still listed, so the list follows from the
    // state of the controls and not from what the request contains.
    for (const char* key : {"aspect", "curvature", "hue", "saturation", "lightness"}) {
        EXPECT_NE(std::find(disabled.begin(), disabled.end(), key), disabled.end()) << key;
    }
    for (const char* key : {"format", "protected-area", "interpolation"}) {
        EXPECT_EQ(std::find(disabled.begin(), disabled.end(), key), disabled.end()) << key;
    }
    // Aspect, curvature and hue were sent but have no effect with these choices, so the command
    // leaves them out. Compared as a whole, this also fixes the order of the options, the way 30
    // is written, and the default output name beside the input.
    EXPECT_EQ(reply.at("command"),
              std::string("pellux-stretch render ") + PELLUX_DEMO_PHOTO + " -o " +
                  (fs::path(PELLUX_DEMO_PHOTO).parent_path() / "coffee-stretched.png").string() +
                  " --format 16:9 --protected-area 30 --interpolation linear");
}

TEST(PreviewServer, ShowsTheFramesOfAVideo) {
    TempDir dir;
    const fs::path clip = dir / "steps.mp4";
    // Ten grey frames, each 20 steps of luma brighter than the one before,
    // with key frames four apart and B-frames between.
    runFfmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x48:r=10:d=1", "-vf",
               "geq=lum='16+20*N':cb=128:cr=128", "-c:v", "libx264", "-qp", "0", "-g", "4", "-bf",
               "2", "-pix_fmt", "yuv420p", clip.string()});
    // The server starts on frame 3, but the requests below may still ask for any frame of the
    // clip.
    Preview preview({clip.string(), "--port", "0", "--frame", "3"});
    const Json state = Json::parse(preview.client().Get("/api/state")->body);
    EXPECT_EQ(state.at("input").at("kind"), "video");
    // Frames count from 0, so the last of ten is 9.
    EXPECT_EQ(state.at("input").at("lastFrame"), 9);
    EXPECT_EQ(state.at("start").at("frame"), 3);
    // Out of order on purpose: going back and forth makes the server find frames that do not
    // follow the one decoded before, across key frames and B-frames.
    for (int frame : {0, 7, 3, 9, 4}) {
        SCOPED_TRACE(frame);
        const httplib::Result result =
            preview.client().Get("/api/original?frame=" + std::to_string(frame));
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << errorOf(result);
        writeFile(dir / "frame.png", result->body);
        const Image image = readImage(dir / "frame.png");
        // Video luma 16 + 20 N, widened from the video range to 0..255.
        const double expected = 20.0 * frame * 255.0 / 219.0 / 255.0;
        // Frame 3 should give 60 / 219, about 0.274. Neighbouring frames lie 20 / 219 apart, about
        // 23 steps of 255, so a tolerance of 3 steps absorbs rounding and still catches a picture
        // that is one frame off.
        EXPECT_NEAR(image.pixels[0], expected, 3.0 / 255.0);
    }
}

TEST(PreviewCommand, RefusesWhatItCannotShow) {
    TempDir dir;
    // Holds its port until the end of the test, so that the last row asks for one that is taken.
    Preview busy({PELLUX_DEMO_PHOTO, "--port", "0"});
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 2 stands for a command line that is wrong for this input, and 1 for a correct one
    // that fails on a missing file or a port in use.
    const Case cases[] = {
        {{"preview"}, 2, "preview shows one input"},
        {{"preview", PELLUX_DEMO_PHOTO, PELLUX_DEMO_PHOTO}, 2, "preview shows one input"},
        {{"preview", PELLUX_DEMO_PHOTO, "--frame", "3"}, 2, "--frame 3 is not among the frames"},
        {{"preview", PELLUX_DEMO_PHOTO, "--frames", "20-30"}, 2, "--frames starts at frame 20"},
        {{"preview", PELLUX_DEMO_PHOTO, "--port", "70000"}, 2, "--port 70000"},
        {{"preview", PELLUX_DEMO_PHOTO, "--save-preset", (dir / "p.json").string()},
         2,
         "does not apply to preview"},
        {{"preview", PELLUX_DEMO_PHOTO, "--protected-area", "0"}, 2, "out of range"},
        {{"preview", (dir / "missing.png").string()}, 1, "missing.png"},
        {{"preview", PELLUX_DEMO_PHOTO, "--port", std::to_string(busy.port())},
         1,
         "cannot listen on 127.0.0.1:" + std::to_string(busy.port())},
    };
    for (const Case& c : cases) {
        // The last argument usually tells the rows apart; the row with no input has only "preview"
        // itself to show.
        SCOPED_TRACE(c.args.size() > 1 ? c.args.back() : c.args.front());
        const RunResult result = runTool(c.args);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_TRUE(mentions(result.err, c.message)) << result.err;
    }
}

// The command the page shows, run as it stands, writes the frame the page
// shows; and the page's mapping plot is the one plot draws for the same
// settings, subtitle and all.
TEST(PreviewServer, ItsCommandWritesItsFrameAndItsPlotIsPlots) {
    TempDir dir;
    const std::string output = (dir / "written.png").string();
    // The output path and the thread count are given to the preview, so that the command it shows
    // has to be complete enough to write that file without anything added.
    Preview preview({PELLUX_DEMO_PHOTO, "--port", "0", "-o", output, "--threads", "2"});
    const Json body = {{"settings",
                        {{"format", "21:9"},
                         {"protected-area", 20},
                         {"interpolation", "gamma"},
                         {"vertical", "linear"},
                         {"overlay", true}}},
                       {"resolution", "half"}};
    const httplib::Result result =
        preview.client().Post("/api/render", body.dump(), "application/json");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << errorOf(result);
    const Json reply = Json::parse(result->body);
    // Every argument is plain here: the command splits at its spaces.
    std::vector<std::string> args;
    // Reading word by word splits at whitespace and knows nothing of quotes, so this test would
    // break if the temporary path held a space.
    std::istringstream words(reply.at("command").get<std::string>());
    for (std::string word; words >> word;) args.push_back(word);
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.front(), "pellux-stretch");
    // runTool takes the arguments without the program's name, so the name is checked and then
    // dropped.
    args.erase(args.begin());
    const RunResult rendered = runTool(args);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    savePicture(preview, reply, dir / "page.png");
    // `output` was written by the command alone; the test never tells render where to write.
    expectSamePixels(dir / "page.png", output);

    // The plot of the same settings at full resolution, the visual aid too.
    const Json full = {{"settings", body.at("settings")}};
    const httplib::Result plotted =
        preview.client().Post("/api/render", full.dump(), "application/json");
    ASSERT_TRUE(plotted);
    ASSERT_EQ(plotted->status, 200) << errorOf(plotted);
    const Json state = Json::parse(preview.client().Get("/api/state")->body);
    // plot gets a size in place of a picture, so the size the server reports for its input is
    // passed on.
    const std::string size = std::to_string(state.at("input").at("width").get<int>()) + "x" +
                             std::to_string(state.at("input").at("height").get<int>());
    const fs::path svg = dir / "plot.svg";
    const RunResult plot = runTool({"plot", "--size", size, "--format", "21:9", "--protected-area",
                                    "20", "--interpolation", "gamma", "--vertical", "linear",
                                    "--overlay", "-o", svg.string()});
    ASSERT_EQ(plot.status, 0) << plot.err;
    const std::string page = Json::parse(plotted->body).at("plot");
    // The reply holds the SVG text itself, and it must match plot's file byte for byte.
    EXPECT_EQ(page, readFile(svg));
    // The space after 20 makes sure that the value ends there and that more options follow. The
    // overlay was switched on for both sides, yet it must not appear in the text of the plot.
    EXPECT_TRUE(mentions(page, "--format 21:9 --protected-area 20 ")) << page;
    EXPECT_FALSE(mentions(page, "--overlay")) << page;
}

}  // namespace
}  // namespace pellux::clitest
