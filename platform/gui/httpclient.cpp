// HTTP GET into memory on Qt Network, waiting in a local event loop.
#include "platform/gui/httpclient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace velt {

const char* HttpResultName(THttpResult r) {
    switch (r) {
        case hrOk:
            return "ok";
        case hrAborted:
            return "aborted";
        case hrTimeout:
            return "time-out";
        case hrNetworkError:
            return "network error";
        case hrHttpError:
            return "HTTP error";
        case hrTooLarge:
            return "too large";
        case hrBadUrl:
            return "bad URL";
        case hrBusy:
            return "busy";
    }
    return "unknown";
}

THttpClient::THttpClient(QObject* parent)
    : QObject(parent), FManager(new QNetworkAccessManager(this)), FTimer(new QTimer(this)) {
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &THttpClient::TimedOut);
}

THttpClient::~THttpClient() {
    if (FReply) {
        FAborted = true;
        FReply->abort();
    }
}

void THttpClient::Disconnect() {
    if (!FReply) return;
    FAborted = true;
    FReply->abort();  // emits finished(), which ends the waiting loop of Get()
}

void THttpClient::TimedOut() {
    if (!FReply) return;
    FTimedOut = true;
    FReply->abort();
}

void THttpClient::HeadersArrived() {
    if (!FReply || FBegun) return;
    const int status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) return;  // a redirect is followed; wait for the final answer
    FBegun = true;
    if (ReadTimeout > 0)
        FTimer->start(ReadTimeout);
    else
        FTimer->stop();
    bool ok = false;
    const qlonglong len = FReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    const int64_t announced = ok && len > 0 ? len : 0;
    // A body that is announced too large is not worth receiving (an error page is no body
    // of ours and ends as an HTTP error).
    if (MaxBytes >= 0 && announced > MaxBytes && status >= 200 && status < 300) {
        FTooLarge = true;
        FReply->abort();
        return;
    }
    if (OnWorkBegin) OnWorkBegin(this, announced);
}

void THttpClient::DataArrived() {
    if (!FReply || !FOut) return;
    const int status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300) {
        FReply->readAll();  // body of a redirect or an error page, not ours
        return;
    }
    if (!FBegun) HeadersArrived();
    if (!FReply) return;
    const QByteArray chunk = FReply->readAll();
    if (MaxBytes >= 0 && static_cast<int64_t>(FOut->size()) + chunk.size() > MaxBytes) {
        FTooLarge = true;
        FReply->abort();
        return;
    }
    FOut->append(chunk.constData(), static_cast<size_t>(chunk.size()));
    if (ReadTimeout > 0) FTimer->start(ReadTimeout);
    if (OnWork) OnWork(this, static_cast<int64_t>(FOut->size()));
}

THttpResult THttpClient::Get(const std::string& url, std::string& out) {
    out.clear();
    if (FReply) {
        FErrorText = "another transfer is running";
        return hrBusy;
    }
    FStatus = 0;
    FErrorText.clear();
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != "http" && scheme != "https") || u.host().isEmpty()) {
        FErrorText = "not an http or https URL: " + url;
        return hrBadUrl;
    }

    QNetworkRequest req(u);
    if (!UserAgent.empty())
        req.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(UserAgent));
    if (!Accept.empty()) req.setRawHeader("Accept", QByteArray::fromStdString(Accept));
    // The server that was asked answers: a redirect elsewhere (another host, port or scheme)
    // is not followed and ends as an HTTP error with its 3xx status.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::SameOriginRedirectPolicy);
    req.setMaximumRedirectsAllowed(5);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!AllowCookies) {
        req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    }

    FOut = &out;
    FBegun = FAborted = FTimedOut = FTooLarge = false;
    QEventLoop loop;
    FReply = FManager->get(req);
    QNetworkReply* reply = FReply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &THttpClient::HeadersArrived);
    connect(reply, &QIODevice::readyRead, this, &THttpClient::DataArrived);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (ConnectTimeout > 0)
        FTimer->start(ConnectTimeout);
    else if (ReadTimeout > 0)
        FTimer->start(ReadTimeout);
    if (!reply->isFinished()) loop.exec();
    FTimer->stop();
    if (!FAborted && !FTimedOut && !FTooLarge) DataArrived();  // what is left in the buffer

    FStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    THttpResult result = hrOk;
    if (FAborted) {
        result = hrAborted;
        FErrorText = "transfer aborted";
    } else if (FTimedOut) {
        result = hrTimeout;
        FErrorText =
            FBegun ? "no data from the server in time" : "no answer from the server in time";
    } else if (FTooLarge) {
        result = hrTooLarge;
        FErrorText = "the answer is larger than " + std::to_string(MaxBytes) + " bytes";
    } else if (FStatus != 0 && (FStatus < 200 || FStatus >= 300)) {
        result = hrHttpError;
        FErrorText =
            "HTTP " + std::to_string(FStatus) + " " +
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
    } else if (reply->error() != QNetworkReply::NoError) {
        result = hrNetworkError;
        FErrorText = reply->errorString().toStdString();
    }
    if (result != hrOk) out.clear();
    FReply = nullptr;
    FOut = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    return result;
}

}  // namespace velt
