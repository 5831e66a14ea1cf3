/*
 * Makes one random token at construction and checks requests against it. The token goes out in the
 * page's address; a request that opens that address passes opening(), and the server answers it
 * with cookie(). Later requests pass admits() by that cookie or by a bearer header. A new object
 * has a new token, so earlier addresses and cookies stop matching.
 */
#include "PreviewAccess.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "UsageError.h"

namespace pellux::cli {

namespace {

constexpr std::size_t kTokenBytes = 32;
constexpr const char* kBearer = "Bearer ";

std::string randomToken() {
    unsigned char bytes[kTokenBytes];
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until the array is full.
    while (filled < sizeof bytes) {
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            throw JobError(
                withReason("cannot make the preview's access token: the system gives "
                           "no random bytes",
                           std::strerror(errno)));
        }
        filled += static_cast<std::size_t>(got);
    }
    constexpr const char* kDigits = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        // High half first: the byte 167 becomes "a7", and 32 bytes give 64 digits.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Browsers do not keep cookies apart by port, so the port in the name keeps previews on different
// ports from overwriting each other's.
PreviewAccess::PreviewAccess(int port)
    : port_(port), token_(randomToken()), cookieName_("pellux-preview-" + std::to_string(port)) {}

std::string PreviewAccess::pageAddress() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

// Runs over the whole token even after a mismatch, so the time taken does not tell how many
// leading characters were right. A wrong length already sets a bit that no later step clears.
bool PreviewAccess::matches(std::string_view given) const {
    unsigned char difference = given.size() == token_.size() ? 0 : 1;
    for (std::size_t i = 0; i < token_.size(); ++i) {
        const char other = i < given.size() ? given[i] : '\0';
        difference = static_cast<unsigned char>(difference | (token_[i] ^ other));
    }
    return difference == 0;
}

bool PreviewAccess::opening(const httplib::Request& req) const {
    return req.method == "GET" && req.path == "/" && req.has_param("token") &&
           matches(req.get_param_value("token"));
}

bool PreviewAccess::admits(const httplib::Request& req) const {
    bool admitted = false;
    const std::string authorization = req.get_header_value("Authorization");
    if (authorization.rfind(kBearer, 0) == 0) {
        admitted = matches(trimmed(std::string_view(authorization).substr(std::strlen(kBearer))));
    }
    // Every cookie of every Cookie header: the browser sends those of the
    // other programs on this machine's ports too.
    for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        std::string_view cookies = header;
        while (!cookies.empty()) {
            const std::size_t end = std::min(cookies.find(';'), cookies.size());
            const std::string_view pair = trimmed(cookies.substr(0, end));
            const std::size_t equals = pair.find('=');
            if (equals != std::string_view::npos && pair.substr(0, equals) == cookieName_ &&
                matches(pair.substr(equals + 1))) {
                admitted = true;
            }
            // Steps past the semicolon, or to the end after the last cookie, where end + 1 would
            // overshoot. From "a=1; b=2" this leaves " b=2", then nothing.
            cookies.remove_prefix(std::min(end + 1, cookies.size()));
        }
    }
    return admitted;
}

std::string PreviewAccess::cookie() const {
    // Strict: sent with the page's own requests only, never with a request
    // another site's page makes.
    return cookieName_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace pellux::cli
