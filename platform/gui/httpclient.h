// A small HTTP client on Qt Network: GET of a URL into memory with a connect time-out, a
// user agent, an Accept header, progress events and abort.
//
// Get() waits in a local event loop, so the window stays responsive while a transfer runs
// (a button that calls Disconnect() can end it). Failures are results, never exceptions.
// Only "http" and "https" URLs are fetched; redirects are followed only within the same
// origin (scheme, host and port), at most five times.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace velt {

enum THttpResult : uint8_t {
    hrOk,            // status 2xx, the whole body received
    hrAborted,       // Disconnect() was called during the transfer
    hrTimeout,       // no answer within ConnectTimeout, or no data within ReadTimeout
    hrNetworkError,  // connection refused or reset, host not found, TLS failure ...
    hrHttpError,     // the server answered with a status other than 2xx (see StatusCode())
    hrTooLarge,      // the body exceeds MaxBytes
    hrBadUrl,        // not an absolute http or https URL
    hrBusy           // another Get() of this client is still running
};

// Readable name of a result ("ok", "aborted", ...).
const char* HttpResultName(THttpResult r);

class THttpClient : public QObject {
    Q_OBJECT
public:
    explicit THttpClient(QObject* parent = nullptr);
    ~THttpClient() override;
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    std::string UserAgent;        // "User-Agent" header; none when empty
    std::string Accept;           // "Accept" header; none when empty
    int32_t ConnectTimeout = 0;   // ms until the server's answer must begin; 0: no limit
    int32_t ReadTimeout = 60000;  // ms without any data before giving up; 0: no limit
    bool AllowCookies = true;     // keep and send cookies within this client's life
    int64_t MaxBytes = -1;        // largest accepted body in bytes; -1: no limit

    // The final response's headers arrived: its announced length in bytes, 0 when the
    // server announced none.
    std::function<void(THttpClient* Sender, int64_t ContentLength)> OnWorkBegin;
    // Data arrived: the number of body bytes received so far.
    std::function<void(THttpClient* Sender, int64_t Received)> OnWork;

    // Fetches url into out (cleared first; holds the body only on hrOk).
    THttpResult Get(const std::string& url, std::string& out);
    // Ends a running transfer; its Get() returns hrAborted. Does nothing when idle.
    void Disconnect();

    bool Busy() const { return FReply != nullptr; }
    // HTTP status of the last response (0 when none came).
    int32_t StatusCode() const { return FStatus; }
    // Description of the last failure ("" after success).
    const std::string& ErrorText() const { return FErrorText; }

private:
    void HeadersArrived();
    void DataArrived();
    void TimedOut();

    QNetworkAccessManager* FManager = nullptr;
    QNetworkReply* FReply = nullptr;
    QTimer* FTimer = nullptr;
    std::string* FOut = nullptr;
    bool FBegun = false;
    bool FAborted = false;
    bool FTimedOut = false;
    bool FTooLarge = false;
    int32_t FStatus = 0;
    std::string FErrorText;
};

}  // namespace velt
