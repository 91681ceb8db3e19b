// The system's HTTP server as the gateway uses it: whole requests in, whole answers out.
// Windows: the HTTP Server API (gateway/http_service_win32.cpp); texts are UTF-8.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gateway/answer.h"
#include "gateway/cgi_request.h"

// The HTTP server of the system (the HTTP Server API on Windows): it parses HTTP and keeps the
// connections; the gateway takes whole requests from it and hands it whole answers. Receive and
// Send may be called from several threads at once.
class HttpService {
public:
    enum OpenResult {
        kOpened = 0,
        kInUse = 1,         // another program has the port or the address
        kAccessDenied = 2,  // this user may not take the address (no URL reservation)
        kFailed = 3,        // the service is not there or refused for another reason
    };

    HttpService();
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Takes every request for `urls` ("http://127.0.0.1:8080/", "http://+:8080/"). On failure
    // `url` is the one refused and `detail` the system's error in a few words.
    OpenResult Open(const std::vector<std::string>& urls, std::string& url, std::string& detail);

    // Waits for the next request and fills `request`. A body of up to kBodyBound bytes is read
    // whole; a longer one (declared or sent) is left unread with bodyTooLarge set. A request
    // whose headers pass the service's own bound is answered 431 here and not returned, and so
    // is one whose body does not come whole within a bounded wait (408).
    // Returns false once the service has failed or is closed; `id` names the request for Send.
    bool Receive(GatewayRequest& request, unsigned long long& id);

    // Sends `answer` to request `id`, adding Content-Length. The connection stays open for the
    // client's next request unless `disconnect`. A client that reads the answer too slowly is
    // cut off, so that it holds the caller a bounded time.
    void Send(unsigned long long id, const GatewayAnswer& answer, bool disconnect);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
