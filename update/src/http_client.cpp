/*
 * Wraps libcurl for the updater's downloads. set_common_options gives every transfer the same
 * agent, Accept header, HTTP/1.0, bounded relocations, no proxy and only http/https, and returns a
 * header list that the caller frees after the handle. http_get runs a blocking transfer into a
 * string through memory_write. THttpCli instead puts one easy handle on its own multi handle in
 * get_async and lets pump drive it: header_cb decides when the final response's headers have
 * arrived, and write_cb streams the body to rcvd_stream. A callback that refuses data records why
 * in failure_, and pump reports that text ahead of the library's result code.
 */
#include "http_client.h"

#include "kanforms/base.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace kanupdate {

// Sent on every request by set_common_options, so http_get and THttpCli present themselves alike.
const char* const kHttpAgent = "Mozilla/4.0 (compatible; ICS)";
const char* const kHttpAccept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

namespace {

// Seconds allowed for connecting, separate from any whole-transfer limit.
constexpr long kConnectTimeoutS = 30;
// A transfer that stalls this long is broken off.
constexpr long kStallTimeoutS = 120;
// Relocations followed for one document; a loop ends here too.
constexpr long kMostRelocations = 10;

// Exists only so that constructing it initializes the library.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

curl_slist* set_common_options(CURL* h, const std::string& url)
{
    // A function-local static is built on the first pass, so curl_global_init runs once, on the
    // first transfer of either kind.
    static CurlGlobal global;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, kHttpAgent);
    // The handle only points at this list, so it must outlive the transfer and be freed after
    // curl_easy_cleanup, as http_get and release do.
    curl_slist* headers = curl_slist_append(nullptr, (std::string("Accept: ") + kHttpAccept).c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMostRelocations);
    // An empty proxy string disables proxies, including one named by environment variables.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
    // With the next option: a transfer below 1 byte per second for kStallTimeoutS seconds is
    // aborted.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallTimeoutS);
    // Keeps the library from using signals, which matters when it runs outside the main thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    return headers;
}

// Holds http_get's body; too_long records that the size limit, not the network, stopped the
// transfer.
struct MemorySink {
    std::string* body;
    std::size_t max;
    bool too_long = false;
};

std::size_t memory_write(char* data, std::size_t size, std::size_t n, void* p)
{
    auto* sink = static_cast<MemorySink*>(p);
    std::size_t bytes = size * n;
    // Returning fewer bytes than offered makes curl end with CURLE_WRITE_ERROR. With max 100 and
    // 80 bytes held, a 30-byte block is refused.
    if (sink->body->size() + bytes > sink->max) {
        sink->too_long = true;
        return 0;
    }
    sink->body->append(data, bytes);
    return bytes;
}

std::string too_long_text(long long max_bytes)
{
    return "dokument jest większy niż " + std::to_string(max_bytes) + " B";
}

} // namespace

// The code arrives as an int and is read as a CURLcode; any value not listed falls to
// curl_easy_strerror.
std::string transfer_error_text(int code)
{
    // The user reads these inside Polish messages: the common failures in
    // Polish, the rare ones in the library's own words.
    switch (static_cast<CURLcode>(code)) {
    case CURLE_FAILED_INIT:
        return "nie można rozpocząć pobierania";
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "adres nie jest adresem http ani https";
    case CURLE_URL_MALFORMAT:
        return "nieprawidłowy adres";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "nie znaleziono serwera o tej nazwie";
    case CURLE_COULDNT_CONNECT:
        return "nie można połączyć się z serwerem";
    case CURLE_WEIRD_SERVER_REPLY:
        return "serwer odpowiedział niezrozumiale";
    case CURLE_PARTIAL_FILE:
        return "połączenie zostało przerwane przed końcem dokumentu";
    case CURLE_WRITE_ERROR:
        return "nie można zapisać pobieranego pliku";
    case CURLE_OUT_OF_MEMORY:
        return "brak pamięci";
    case CURLE_OPERATION_TIMEDOUT:
        return "przekroczono czas pobierania";
    case CURLE_TOO_MANY_REDIRECTS:
        // Built from the same constant passed to CURLOPT_MAXREDIRS, so the text follows it.
        return "zbyt wiele przekierowań (więcej niż " + std::to_string(kMostRelocations) + ")";
    case CURLE_GOT_NOTHING:
        return "serwer nie przysłał odpowiedzi";
    case CURLE_SEND_ERROR:
        return "błąd wysyłania danych do serwera";
    case CURLE_RECV_ERROR:
        return "błąd odbioru danych z serwera";
    case CURLE_SSL_CONNECT_ERROR:
        return "nie można nawiązać bezpiecznego połączenia z serwerem";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "certyfikat serwera nie został potwierdzony";
    default:
        return curl_easy_strerror(static_cast<CURLcode>(code));
    }
}

// Each call makes and frees its own handle. body is cleared first, so after a failure it holds
// only what arrived before it. received is true only for CURLE_OK; status is read even after a
// failure and is 0 when no response came.
HttpReply http_get(const std::string& url, std::string& body, std::size_t max_bytes, long timeout_s)
{
    HttpReply reply;
    body.clear();
    CURL* h = curl_easy_init();
    if (!h) {
        reply.error = transfer_error_text(CURLE_FAILED_INIT);
        return reply;
    }
    curl_slist* headers = set_common_options(h, url);
    MemorySink sink{&body, max_bytes};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, memory_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // A timeout_s of 0 sets no overall limit; the stall limit still applies.
    curl_easy_setopt(h, CURLOPT_TIMEOUT, timeout_s);
    CURLcode rc = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.received = rc == CURLE_OK;
    // The limit is tested first because it surfaces as CURLE_WRITE_ERROR, whose text would blame
    // the file.
    if (sink.too_long)
        reply.error = too_long_text(static_cast<long long>(max_bytes));
    else if (rc != CURLE_OK)
        reply.error = transfer_error_text(rc);
    // The handle goes before the header list it refers to.
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    return reply;
}

THttpCli::THttpCli(kanforms::Form* owner, std::string name) : Component(owner, std::move(name)) {}

// A component destroyed mid-transfer tears its handles down without raising any event.
THttpCli::~THttpCli() { release(); }

bool THttpCli::inherits(std::string_view cls) const
{
    return cls == "THttpCli" || Component::inherits(cls);
}

// The easy handle leaves the multi handle before either is cleaned, and the header list goes last.
// Each pointer is nulled, so a second call does nothing and busy() turns false.
void THttpCli::release()
{
    if (easy_) {
        curl_multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(easy_));
        curl_easy_cleanup(static_cast<CURL*>(easy_));
        easy_ = nullptr;
    }
    if (multi_) {
        curl_multi_cleanup(static_cast<CURLM*>(multi_));
        multi_ = nullptr;
    }
    curl_slist_free_all(static_cast<curl_slist*>(headers_));
    headers_ = nullptr;
}

// The checks come before any state is reset, so a refused call leaves a running transfer's
// counters as they were.
void THttpCli::get_async()
{
    if (busy())
        throw kanforms::Error("THttpCli: a transfer is already running");
    if (!proxy.empty())
        throw kanforms::Error("THttpCli: proxies are not supported");
    if (!rcvd_stream)
        throw kanforms::Error("THttpCli: no stream receives the document");
    // content_length_ stays -1 until header_cb accepts a final response.
    content_length_ = -1;
    rcvd_count_ = 0;
    status_ = 0;
    relocated_ = false;
    reason_.clear();
    failure_.clear();
    CURL* h = curl_easy_init();
    CURLM* m = curl_multi_init();
    // Whichever handle was made is freed, so the client stays idle and busy() is false.
    if (!h || !m) {
        if (h)
            curl_easy_cleanup(h);
        if (m)
            curl_multi_cleanup(m);
        throw kanforms::Error(transfer_error_text(CURLE_FAILED_INIT));
    }
    easy_ = h;
    multi_ = m;
    headers_ = set_common_options(h, url);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_cb);
    // The callbacks get this component as their user pointer, so it must stay at its address while
    // busy.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, header_cb);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    // Zero or less sets no whole-transfer limit.
    if (time_limit_s > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT, time_limit_s);
    // Nothing is sent yet: the transfer only moves inside pump.
    curl_multi_add_handle(m, h);
}

// Nothing remains for pump to read, so no event follows.
void THttpCli::abort() { release(); }

std::size_t THttpCli::header_cb(char* data, std::size_t size, std::size_t n, void* p)
{
    auto* self = static_cast<THttpCli*>(p);
    std::size_t bytes = size * n;
    // "HTTP/1.0 404 Not Found": each response of a relocation chain starts
    // with one; the last one is the document's.
    if (bytes > 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        std::string line(data, bytes);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        auto first = line.find(' ');
        auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
        // For "HTTP/1.0 404 Not Found", first is the space before 404, atol reads 404 and reason_
        // becomes "Not Found"; a line with no space gives status 0.
        self->status_ = first == std::string::npos ? 0 : std::atol(line.c_str() + first + 1);
        self->reason_ = second == std::string::npos ? std::string() : line.substr(second + 1);
        // A new response starts unrelocated; only its own Location header sets the flag again.
        self->relocated_ = false;
    } else if (bytes > 9 && strncasecmp(data, "Location:", 9) == 0) {
        self->relocated_ = true;
    }
    const bool end_of_headers = (bytes == 2 && std::memcmp(data, "\r\n", 2) == 0) ||
                                (bytes == 1 && data[0] == '\n');
    // The headers of a relocation are not the document's: the client
    // follows it (over http and https only, a bounded number of times).
    if (end_of_headers && !(self->relocated_ && self->status_ >= 300 && self->status_ < 400)) {
        // A 3xx without Location counts as final and fails below as a non-success status.
        curl_off_t length = -1;
        curl_easy_getinfo(static_cast<CURL*>(self->easy_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // An error page is not the document: nothing of it is kept.
        if (self->status_ < 200 || self->status_ >= 300) {
            self->failure_ = "serwer odpowiedział " + std::to_string(self->status_) +
                             (self->reason_.empty() ? "" : " " + self->reason_);
            // Returning 0 from a header callback makes curl stop with a write error; failure_
            // carries the reason to pump.
            return 0;
        }
        // length is -1 without Content-Length, so such a document passes here and is checked block
        // by block in write_cb. With max_bytes 1000 and Content-Length 1500 no body byte is
        // written.
        if (self->max_bytes >= 0 && length > self->max_bytes) {
            self->failure_ = too_long_text(self->max_bytes);
            return 0;
        }
        self->content_length_ = length;
        // The body of this response starts now; on_doc_begin runs before the first on_doc_data.
        self->rcvd_count_ = 0;
        if (self->on_doc_begin)
            self->on_doc_begin();
    }
    return bytes;
}

std::size_t THttpCli::write_cb(char* data, std::size_t size, std::size_t n, void* p)
{
    auto* self = static_cast<THttpCli*>(p);
    std::size_t bytes = size * n;
    // With max_bytes 1000 and 900 already received, a 200-byte block is refused.
    if (self->max_bytes >= 0 && self->rcvd_count_ + static_cast<long long>(bytes) > self->max_bytes) {
        self->failure_ = too_long_text(self->max_bytes);
        return 0;
    }
    // A short write returns 0 with failure_ empty, so pump reports the library's write-error text;
    // rcvd_count_ counts only bytes written.
    if (std::fwrite(data, 1, bytes, self->rcvd_stream) != bytes)
        return 0;
    self->rcvd_count_ += static_cast<long long>(bytes);
    if (self->on_doc_data)
        self->on_doc_data();
    return bytes;
}

// Runs the transfer, and if it still runs waits up to wait_ms for network activity and runs it
// again. Success needs both CURLE_OK and an empty failure_.
void THttpCli::pump(int wait_ms)
{
    if (!busy())
        return;
    CURLM* m = static_cast<CURLM*>(multi_);
    int running = 0;
    curl_multi_perform(m, &running);
    if (running) {
        curl_multi_poll(m, nullptr, 0, wait_ms, nullptr);
        curl_multi_perform(m, &running);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        CURLcode rc = msg->data.result;
        // rc was copied first because release frees the multi handle that msg belongs to; the
        // handler therefore sees busy() false and may call get_async, and the loop must end here.
        release();
        if (rc == CURLE_OK && failure_.empty()) {
            if (on_doc_end)
                on_doc_end();
        } else if (on_request_error) {
            on_request_error(failure_.empty() ? transfer_error_text(rc) : failure_);
        }
        return;
    }
}

} // namespace kanupdate
