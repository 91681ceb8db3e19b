// clang-format off
#include <winsock2.h>
#include <windows.h>

#include <http.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gateway/http_service.h"
#include "os/ascii.h"
#include "os/codepage.h"

namespace {

// The request headers the API hands over by number, in the order of HTTP_HEADER_ID.
const char* const kRequestHeaderNames[HttpHeaderRequestMaximum] = {
    "Cache-Control",
    "Connection",
    "Date",
    "Keep-Alive",
    "Pragma",
    "Trailer",
    "Transfer-Encoding",
    "Upgrade",
    "Via",
    "Warning",
    "Allow",
    "Content-Length",
    "Content-Type",
    "Content-Encoding",
    "Content-Language",
    "Content-Location",
    "Content-MD5",
    "Content-Range",
    "Expires",
    "Last-Modified",
    "Accept",
    "Accept-Charset",
    "Accept-Encoding",
    "Accept-Language",
    "Authorization",
    "Cookie",
    "Expect",
    "From",
    "Host",
    "If-Match",
    "If-Modified-Since",
    "If-None-Match",
    "If-Range",
    "If-Unmodified-Since",
    "Max-Forwards",
    "Proxy-Authorization",
    "Referer",
    "Range",
    "TE",
    "Translate",
    "User-Agent",
};

// The response headers the API takes by number: the general and entity ones of the request
// list (its first 20), then these.
const char* const kResponseOnlyHeaderNames[] = {
    "Accept-Ranges", "Age",    "ETag",       "Location", "Proxy-Authenticate",
    "Retry-After",   "Server", "Set-Cookie", "Vary",     "WWW-Authenticate",
};
// Numbers below this one mean the same field in a request and a response; from it on they part.
// 23, for example, is "Accept-Language" in a request but "Location" in a response.
const int kGeneralHeaders = 20;

// A request whose headers take more than this is answered 431.
const ULONG kHeaderBound = 256 * 1024;

// How long a client may take over each step of a request: its headers, and each arrival of
// its body; and how long a connection may stay idle between requests, and the slowest a client
// may read an answer (bytes per second). Set as the HTTP service's own timeouts, which end the
// connection, and held by this gateway's own waits as well (a step, and an answer's whole
// send), so that a slow client holds a worker no longer than this whether or not the service
// keeps its timeouts.
const USHORT kStepSeconds = 10;
const USHORT kIdleSeconds = 30;
const ULONG kMinSendRate = 8192;

// Gives an empty string for a verb without a case here, HttpVerbUnknown among them; Fill takes the
// text of an unknown verb from the request itself when the API supplies it.
const char* VerbName(HTTP_VERB verb) {
    switch (verb) {
        case HttpVerbOPTIONS:
            return "OPTIONS";
        case HttpVerbGET:
            return "GET";
        case HttpVerbHEAD:
            return "HEAD";
        case HttpVerbPOST:
            return "POST";
        case HttpVerbPUT:
            return "PUT";
        case HttpVerbDELETE:
            return "DELETE";
        case HttpVerbTRACE:
            return "TRACE";
        case HttpVerbCONNECT:
            return "CONNECT";
        case HttpVerbTRACK:
            return "TRACK";
        case HttpVerbMOVE:
            return "MOVE";
        case HttpVerbCOPY:
            return "COPY";
        case HttpVerbPROPFIND:
            return "PROPFIND";
        case HttpVerbPROPPATCH:
            return "PROPPATCH";
        case HttpVerbMKCOL:
            return "MKCOL";
        case HttpVerbLOCK:
            return "LOCK";
        case HttpVerbUNLOCK:
            return "UNLOCK";
        case HttpVerbSEARCH:
            return "SEARCH";
        default:
            return "";
    }
}

// Gives an empty string for a missing address and for any family other than IPv4, so a reader of
// remoteAddress must allow for an empty one.
std::string AddressText(const SOCKADDR* address) {
    if (!address)
        return std::string();
    if (address->sa_family == AF_INET) {
        // sin_addr is held in network byte order, so its bytes in memory already stand in the
        // order they are written and need no swapping.
        const unsigned char* b = reinterpret_cast<const unsigned char*>(
            &reinterpret_cast<const SOCKADDR_IN*>(address)->sin_addr);
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        return text;
    }
    return std::string();
}

// Finds the slot of a field in the API's response header array, or -1 for a field that must go out
// by name. Of the request names just the first 20 are searched: "Cookie", at 25 there, gives -1,
// while "Location", at 3 in the response list, gives 20 + 3 = 23.
int ResponseHeaderId(const std::string& name) {
    for (int i = 0; i < kGeneralHeaders; ++i) {
        if (SameHeaderName(name, kRequestHeaderNames[i]))
            return i;
    }
    for (std::size_t i = 0; i < sizeof kResponseOnlyHeaderNames / sizeof *kResponseOnlyHeaderNames;
         ++i) {
        if (SameHeaderName(name, kResponseOnlyHeaderNames[i]))
            return kGeneralHeaders + static_cast<int>(i);
    }
    return -1;
}

// Copies what the gateway needs out of the API's structure, whose pointers lead into Receive's
// buffer and die with it. Headers are appended, so `request` must come in fresh.
void Fill(const HTTP_REQUEST& raw, GatewayRequest& request) {
    request.method = raw.Verb == HttpVerbUnknown && raw.pUnknownVerb
                         ? std::string(raw.pUnknownVerb, raw.UnknownVerbLength)
                         : VerbName(raw.Verb);
    std::string url = raw.pRawUrl ? std::string(raw.pRawUrl, raw.RawUrlLength) : std::string();
    // An absolute form ("http://host/path") names the path after its authority.
    if (url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0) {
        const std::size_t slash = url.find('/', url.find("//") + 2);
        url = slash == std::string::npos ? std::string("/") : url.substr(slash);
    }
    // The first "?" splits, and later ones stay in the query: "/a?b?c" gives "/a" and "b?c".
    // Without one, npos makes substr take the whole text as the path.
    const std::size_t question = url.find('?');
    request.path = url.substr(0, question);
    request.query = question == std::string::npos ? std::string() : url.substr(question + 1);
    request.protocol = "HTTP/" + std::to_string(raw.Version.MajorVersion) + "." +
                       std::to_string(raw.Version.MinorVersion);
    request.remoteAddress = AddressText(raw.Address.pRemoteAddress);
    // An absent known header has a null value. The known headers come first, in the order of their
    // numbers, so the list does not show the order in which the client sent them.
    for (int i = 0; i < HttpHeaderRequestMaximum; ++i) {
        const HTTP_KNOWN_HEADER& header = raw.Headers.KnownHeaders[i];
        if (header.pRawValue && header.RawValueLength > 0)
            request.headers.emplace_back(kRequestHeaderNames[i],
                                         std::string(header.pRawValue, header.RawValueLength));
    }
    for (USHORT i = 0; i < raw.Headers.UnknownHeaderCount; ++i) {
        const HTTP_UNKNOWN_HEADER& header = raw.Headers.pUnknownHeaders[i];
        request.headers.emplace_back(std::string(header.pName, header.NameLength),
                                     std::string(header.pRawValue, header.RawValueLength));
    }
}

// The declared length, or -1 for none; a value that is not a number counts as too large.
long long DeclaredLength(const GatewayRequest& request) {
    const std::string* value = FindHeader(request.headers, "Content-Length");
    if (!value)
        return -1;
    long long length = 0;
    if (value->size() > 12 || !ParseDecimal(*value, length))
        return static_cast<long long>(kBodyBound) + 1;
    return length;
}

// One I/O call of the HTTP service, overlapped, awaited for at most `bound` ms. Returns the
// call's result (NO_ERROR, ERROR_HANDLE_EOF, ...) with the bytes it moved in `moved`, or
// WAIT_TIMEOUT once it was cancelled after the wait (the connection is then cut, since the
// request is cancelled too). `start` begins the call with the OVERLAPPED it is given.
template <typename Start>
ULONG BoundedCall(HANDLE queue, HTTP_REQUEST_ID id, DWORD bound, ULONG& moved, Start start) {
    moved = 0;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent)
        return GetLastError();
    ULONG result = start(&overlapped);
    if (result == NO_ERROR || result == ERROR_IO_PENDING) {
        if (WaitForSingleObject(overlapped.hEvent, bound) == WAIT_OBJECT_0) {
            DWORD done = 0;
            result =
                GetOverlappedResult(queue, &overlapped, &done, FALSE) ? NO_ERROR : GetLastError();
            moved = done;
        } else {
            // The call owns the OVERLAPPED and its buffer until it has ended: cancelled, the
            // request ends with it, and the wait below is for that end.
            CancelIoEx(queue, &overlapped);
            HttpCancelHttpRequest(queue, id, nullptr);
            DWORD done = 0;
            GetOverlappedResult(queue, &overlapped, &done, TRUE);
            result = WAIT_TIMEOUT;
        }
    }
    CloseHandle(overlapped.hEvent);
    return result;
}

// Sets the service's own timeouts for every connection of `group` (see kStepSeconds). Not
// every service takes them (Wine's answers ERROR_CALL_NOT_IMPLEMENTED); the gateway's own
// waits hold without them.
void SetTimeouts(HTTP_URL_GROUP_ID group) {
    HTTP_TIMEOUT_LIMIT_INFO limits = {};
    limits.Flags.Present = 1;
    limits.EntityBody = kStepSeconds;
    limits.DrainEntityBody = kStepSeconds;
    limits.HeaderWait = kStepSeconds;
    limits.IdleConnection = kIdleSeconds;
    limits.MinSendRate = kMinSendRate;
    HttpSetUrlGroupProperty(group, HttpServerTimeoutsProperty, &limits, sizeof limits);
}

// A refusal in plain text, which the service sends before the program could see the request.
GatewayAnswer Refusal(int status, const char* text) {
    GatewayAnswer refusal;
    refusal.status = status;
    refusal.reason = ReasonPhrase(status);
    refusal.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    refusal.body = text;
    return refusal;
}

}  // namespace

struct HttpService::Impl {
    bool initialized = false;
    HTTP_SERVER_SESSION_ID session = 0;
    // One group for each URL, all bound to the one queue (Wine takes one URL in a group).
    std::vector<HTTP_URL_GROUP_ID> groups;
    HANDLE queue = nullptr;

    // Releases in dependency order: the queue and the URL groups go before the session the groups
    // belong to, and HttpTerminate comes last because the other calls need the API initialized.
    ~Impl() {
        if (queue)
            HttpCloseRequestQueue(queue);
        for (HTTP_URL_GROUP_ID group : groups) HttpCloseUrlGroup(group);
        if (session)
            HttpCloseServerSession(session);
        if (initialized)
            HttpTerminate(HTTP_INITIALIZE_SERVER, nullptr);
    }

    // Reads and drops the rest of a body that is refused, up to kDrainBound bytes and
    // kDrainSeconds, each arrival awaited for at most kStepSeconds, so that the client, still
    // sending it, gets the 413 rather than a reset.
    void DropBody(unsigned long long id) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(kDrainSeconds);
        char buffer[65536];
        for (std::size_t dropped = 0;
             dropped < kDrainBound && std::chrono::steady_clock::now() < deadline;) {
            ULONG got = 0;
            const ULONG result =
                BoundedCall(queue, id, kStepSeconds * 1000, got, [&](OVERLAPPED* overlapped) {
                    return HttpReceiveRequestEntityBody(queue, id, 0, buffer, sizeof buffer,
                                                        nullptr, overlapped);
                });
            if (result != NO_ERROR || got == 0)
                return;
            dropped += got;
        }
    }

    // Reads the body of request `id` into `request`, each arrival awaited for at most
    // kStepSeconds; the rest of one above the bound is dropped (DropBody). False when the body
    // did not come whole: the client was too slow (the request is cancelled then) or went away.
    bool ReadBody(unsigned long long id, GatewayRequest& request, bool flagged) {
        const long long declared = DeclaredLength(request);
        if (declared > static_cast<long long>(kBodyBound)) {
            request.bodyTooLarge = true;
            if (flagged)
                DropBody(id);
            return true;
        }
        if (!flagged)
            return true;
        char buffer[8192];
        for (;;) {
            ULONG got = 0;
            const ULONG result =
                BoundedCall(queue, id, kStepSeconds * 1000, got, [&](OVERLAPPED* overlapped) {
                    return HttpReceiveRequestEntityBody(queue, id, 0, buffer, sizeof buffer,
                                                        nullptr, overlapped);
                });
            if (result != NO_ERROR && result != ERROR_HANDLE_EOF)
                return false;
            request.body.append(buffer, got);
            if (request.body.size() > kBodyBound) {
                request.body.clear();
                request.bodyTooLarge = true;
                if (result == NO_ERROR && got != 0)
                    DropBody(id);
                return true;
            }
            if (result == ERROR_HANDLE_EOF || got == 0)
                return true;
        }
    }
};

HttpService::HttpService() : m_impl(new Impl) {}

HttpService::~HttpService() = default;

HttpService::OpenResult HttpService::Open(const std::vector<std::string>& urls, std::string& url,
                                          std::string& detail) {
    const HTTPAPI_VERSION version = HTTPAPI_VERSION_2;
    ULONG result = HttpInitialize(version, HTTP_INITIALIZE_SERVER, nullptr);
    if (result == NO_ERROR) {
        m_impl->initialized = true;
        result = HttpCreateServerSession(version, &m_impl->session, 0);
    }
    if (result == NO_ERROR)
        result = HttpCreateRequestQueue(version, nullptr, nullptr, 0, &m_impl->queue);
    for (const std::string& each : urls) {
        if (result != NO_ERROR)
            break;
        url = each;
        HTTP_URL_GROUP_ID group = 0;
        result = HttpCreateUrlGroup(m_impl->session, &group, 0);
        if (result != NO_ERROR)
            break;
        m_impl->groups.push_back(group);
        HTTP_BINDING_INFO binding = {};
        binding.Flags.Present = 1;
        binding.RequestQueueHandle = m_impl->queue;
        result =
            HttpSetUrlGroupProperty(group, HttpServerBindingProperty, &binding, sizeof binding);
        if (result == NO_ERROR)
            SetTimeouts(group);
        if (result == NO_ERROR)
            result = HttpAddUrlToUrlGroup(group, WideFromUtf8(each).c_str(), 0, 0);
    }
    if (result == NO_ERROR)
        return kOpened;
    if (url.empty() && !urls.empty())
        url = urls[0];
    detail = "error " + std::to_string(result);
    if (result == ERROR_ACCESS_DENIED)
        return kAccessDenied;
    if (result == ERROR_SHARING_VIOLATION || result == ERROR_ALREADY_EXISTS)
        return kInUse;
    return kFailed;
}

bool HttpService::Receive(GatewayRequest& request, unsigned long long& id) {
    std::vector<char> buffer(16384);
    for (;;) {
        HTTP_REQUEST_ID requestId = HTTP_NULL_ID;
        ULONG result = ERROR_MORE_DATA;
        ULONG needed = 0;
        for (;;) {
            HTTP_REQUEST* raw = reinterpret_cast<HTTP_REQUEST*>(buffer.data());
            needed = 0;
            result = HttpReceiveHttpRequest(m_impl->queue, requestId, 0, raw,
                                            static_cast<ULONG>(buffer.size()), &needed, nullptr);
            if (result != ERROR_MORE_DATA)
                break;
            requestId = raw->RequestId;
            if (needed > kHeaderBound)
                break;
            buffer.resize(needed);
        }
        if (result == ERROR_MORE_DATA) {
            Send(requestId,
                 Refusal(431, "The request's headers are larger than this server takes.\r\n"),
                 true);
            continue;
        }
        if (result == ERROR_CONNECTION_INVALID)
            continue;
        if (result != NO_ERROR)
            return false;
        const HTTP_REQUEST& raw = *reinterpret_cast<HTTP_REQUEST*>(buffer.data());
        request = GatewayRequest();
        Fill(raw, request);
        id = raw.RequestId;
        if (!m_impl->ReadBody(id, request,
                              (raw.Flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) != 0)) {
            // A body that did not come whole is never handed to the program in part. Cut off
            // after its wait, the client may not see this answer; the connection ends anyway.
            Send(id, Refusal(408, "The request's body did not arrive in time.\r\n"), true);
            continue;
        }
        return true;
    }
}

void HttpService::Send(unsigned long long id, const GatewayAnswer& answer, bool disconnect) {
    HTTP_RESPONSE response = {};
    response.StatusCode = static_cast<USHORT>(answer.status);
    response.pReason = answer.reason.c_str();
    response.ReasonLength = static_cast<USHORT>(answer.reason.size());
    std::vector<HTTP_UNKNOWN_HEADER> unknown;
    unknown.reserve(answer.headers.size());
    for (const auto& header : answer.headers) {
        const int known = ResponseHeaderId(header.first);
        if (known >= 0 && !response.Headers.KnownHeaders[known].pRawValue) {
            response.Headers.KnownHeaders[known].pRawValue = header.second.c_str();
            response.Headers.KnownHeaders[known].RawValueLength =
                static_cast<USHORT>(header.second.size());
            continue;
        }
        HTTP_UNKNOWN_HEADER extra = {};
        extra.pName = header.first.c_str();
        extra.NameLength = static_cast<USHORT>(header.first.size());
        extra.pRawValue = header.second.c_str();
        extra.RawValueLength = static_cast<USHORT>(header.second.size());
        unknown.push_back(extra);
    }
    response.Headers.UnknownHeaderCount = static_cast<USHORT>(unknown.size());
    response.Headers.pUnknownHeaders = unknown.empty() ? nullptr : unknown.data();
    HTTP_DATA_CHUNK chunk = {};
    if (!answer.body.empty()) {
        chunk.DataChunkType = HttpDataChunkFromMemory;
        chunk.FromMemory.pBuffer = const_cast<char*>(answer.body.data());
        chunk.FromMemory.BufferLength = static_cast<ULONG>(answer.body.size());
        response.EntityChunkCount = 1;
        response.pEntityChunks = &chunk;
    }
    // The length goes out whatever the body, so the client knows where the answer ends.
    const std::string length = std::to_string(answer.body.size());
    response.Headers.KnownHeaders[HttpHeaderContentLength].pRawValue = length.c_str();
    response.Headers.KnownHeaders[HttpHeaderContentLength].RawValueLength =
        static_cast<USHORT>(length.size());
    // A client that reads slower than kMinSendRate is cut off: by the service, and else by
    // the bound of this wait.
    const HANDLE queue = m_impl->queue;
    const DWORD bound =
        kStepSeconds * 1000 + static_cast<DWORD>(answer.body.size() / kMinSendRate * 1000);
    ULONG sent = 0;
    BoundedCall(queue, id, bound, sent, [&](OVERLAPPED* overlapped) {
        return HttpSendHttpResponse(queue, id, disconnect ? HTTP_SEND_RESPONSE_FLAG_DISCONNECT : 0,
                                    &response, nullptr, nullptr, nullptr, 0, overlapped, nullptr);
    });
}
