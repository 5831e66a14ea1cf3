// Who may use the preview: whoever holds the access token made when it
// starts. Every account on the machine reaches 127.0.0.1, so the address
// alone proves nothing; the token is printed in the page's address, which
// only the user who started the preview sees. The page's address hands it
// to the browser, which keeps it as a cookie of the page's own port; a
// script sends it as "Authorization: Bearer TOKEN".
#pragma once

#include <string>
#include <string_view>

#include <httplib.h>

namespace pellux::cli {

class PreviewAccess {
public:
    // A fresh token of 32 random bytes. Throws JobError when the system has
    // no randomness to give.
    explicit PreviewAccess(int port);

    // The page's address, token included.
    std::string pageAddress() const;

    // Whether `req` carries the token, in its cookie or its Authorization
    // header; `opening` when it is the page's address itself, which carries
    // the token in its query and gets the cookie with its answer.
    bool admits(const httplib::Request& req) const;
    bool opening(const httplib::Request& req) const;

    // The Set-Cookie value that keeps the token for the page's requests.
    std::string cookie() const;

private:
    // Compares in a time that depends on the token's length only.
    bool matches(std::string_view given) const;

    int port_;
    std::string token_;
    std::string cookieName_;
};

}  // namespace pellux::cli
