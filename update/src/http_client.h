// The updater's HTTP client: a synchronous GET into memory for small files
// (the version file, the signature) and THttpCli, the form component that
// receives a document into a file asynchronously, driven by its form's
// message loop (pump).
//
// Both speak HTTP/1.0, follow at most ten relocations, never use a proxy (not even one
// named in the environment) and take only http and https addresses, also
// when relocated: an address from the version file cannot make them read
// local files or talk other protocols.
#pragma once

#include "kanforms/component.h"

#include <cstdio>
#include <functional>
#include <string>

namespace kanupdate {

extern const char* const kHttpAgent;
extern const char* const kHttpAccept;

struct HttpReply {
    bool received = false; // a response arrived
    long status = 0;
    std::string error;     // why nothing (or not all) arrived
};

// Why a transfer failed, for the user (in Polish where the failure is a
// common one), from the HTTP library's result code.
std::string transfer_error_text(int code);

// GETs url into body, giving up after timeout_s seconds; a body longer than
// max_bytes is an error.
HttpReply http_get(const std::string& url, std::string& body, std::size_t max_bytes, long timeout_s);

class THttpCli : public kanforms::Component {
public:
    const char* class_name() const override { return "THttpCli"; }
    bool inherits(std::string_view cls) const override;
    ~THttpCli() override;

    std::string url;
    std::string proxy;             // must stay empty: no proxy is supported
    std::string proxy_port = "80";
    // Receives the document; the caller opens and closes it.
    std::FILE* rcvd_stream = nullptr;
    // A document longer than this fails the transfer (-1: no limit).
    long long max_bytes = -1;
    // The whole transfer, however steadily the bytes come, ends after this
    // many seconds (0: only a stalled transfer ends).
    long time_limit_s = 0;

    // The document's length from its headers, -1 when not given.
    long long content_length() const { return content_length_; }
    long long rcvd_count() const { return rcvd_count_; }
    // The status of the final response and its reason phrase.
    long status_code() const { return status_; }
    const std::string& reason_phrase() const { return reason_; }
    bool busy() const { return easy_ != nullptr; }

    // Starts the GET; the events follow from pump. kanforms::Error when the
    // transfer cannot be set up.
    void get_async();
    // Ends the transfer without events.
    void abort();
    // Lets the transfer run, waiting at most wait_ms for the network, and
    // raises the events of what arrived.
    void pump(int wait_ms);

    kanforms::NotifyHandler on_doc_begin; // the final response's headers arrived
    kanforms::NotifyHandler on_doc_data;  // a block of the body arrived
    kanforms::NotifyHandler on_doc_end;   // the document ended
    // The transfer failed (no connection, broken off, file not writable,
    // a status other than success, a document over max_bytes).
    std::function<void(const std::string& error)> on_request_error;

protected:
    friend class kanforms::Form;
    THttpCli(kanforms::Form* owner, std::string name);

private:
    static std::size_t write_cb(char* data, std::size_t size, std::size_t n, void* self);
    static std::size_t header_cb(char* data, std::size_t size, std::size_t n, void* self);
    void release();

    void* multi_ = nullptr;
    void* easy_ = nullptr;
    void* headers_ = nullptr;
    long long content_length_ = -1;
    long long rcvd_count_ = 0;
    long status_ = 0;
    // The response being read names a relocation.
    bool relocated_ = false;
    std::string reason_;
    // Why the transfer was stopped from a callback.
    std::string failure_;
};

} // namespace kanupdate
