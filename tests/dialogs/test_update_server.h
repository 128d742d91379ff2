// A small HTTP/1.1 server on 127.0.0.1 for the update tests. It runs in the test's own
// thread: the HTTP client waits in a local event loop, which also serves these sockets.
//
// It serves the files of a folder (GET only, "Connection: close"), answers 404 for
// anything else, and can be made slow for chosen paths (the body in small chunks with a
// pause between them) or silent (connections are accepted and never answered); chosen
// paths can redirect elsewhere (302 with a Location) or send a body without end.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velt::test {

class TTestHttpServer : public QObject {
public:
    struct TRequest {
        std::string Path;  // decoded, without the leading "/"
        std::string UserAgent;
        std::string Accept;
    };

    explicit TTestHttpServer(std::filesystem::path root) : Root(std::move(root)) {
        connect(&FServer, &QTcpServer::newConnection, this, [this] { Accept(); });
    }

    bool Start() { return FServer.listen(QHostAddress::LocalHost, 0); }
    uint16_t Port() const { return FServer.serverPort(); }
    std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/"; }

    std::filesystem::path Root;
    std::set<std::string> SlowPaths;  // paths served in chunks
    int SlowChunk = 2048;
    int SlowIntervalMs = 50;
    bool Silent = false;
    std::map<std::string, std::string> Redirects;  // path -> Location of a 302
    std::set<std::string> EndlessPaths;            // 200 without length, data until closed
    std::vector<TRequest> Requests;

    bool WasRequested(const std::string& path) const {
        for (const TRequest& r : Requests)
            if (r.Path == path) return true;
        return false;
    }

private:
    void Accept() {
        while (QTcpSocket* s = FServer.nextPendingConnection()) {
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            auto buf = std::make_shared<std::string>();
            connect(s, &QTcpSocket::readyRead, this, [this, s, buf] {
                const QByteArray b = s->readAll();
                buf->append(b.constData(), static_cast<size_t>(b.size()));
                if (buf->find("\r\n\r\n") == std::string::npos) return;
                std::string head = *buf;
                buf->clear();
                Answer(s, head);
            });
        }
    }

    static std::string Header(const std::string& head, const std::string& name) {
        size_t at = 0;
        while ((at = head.find("\r\n", at)) != std::string::npos) {
            at += 2;
            const size_t colon = head.find(':', at);
            const size_t end = head.find("\r\n", at);
            if (colon == std::string::npos || end == std::string::npos || colon > end) continue;
            std::string key = head.substr(at, colon - at);
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (key == name) {
                size_t v = colon + 1;
                while (v < end && head[v] == ' ') ++v;
                return head.substr(v, end - v);
            }
        }
        return {};
    }

    void Answer(QTcpSocket* s, const std::string& head) {
        if (Silent) return;
        const size_t sp1 = head.find(' ');
        const size_t sp2 = head.find(' ', sp1 + 1);
        std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
        std::string path =
            QUrl::fromPercentEncoding(QByteArray::fromStdString(target)).toStdString();
        if (!path.empty() && path[0] == '/') path.erase(0, 1);
        Requests.push_back({path, Header(head, "user-agent"), Header(head, "accept")});

        if (Redirects.count(path)) {
            s->write(
                QByteArray::fromStdString("HTTP/1.1 302 Found\r\nLocation: " + Redirects[path] +
                                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
            s->disconnectFromHost();
            return;
        }
        if (EndlessPaths.count(path)) return Endless(s);
        std::string body;
        const bool inside = path.find("..") == std::string::npos;
        std::ifstream in(Root / path, std::ios::binary);
        if (!inside || path.empty() || !in || std::filesystem::is_directory(Root / path)) {
            body = "not found";
            s->write(QByteArray::fromStdString(
                "HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body));
            s->disconnectFromHost();
            return;
        }
        body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        s->write(QByteArray::fromStdString(
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream"
            "\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n"));
        if (!SlowPaths.count(path)) {
            s->write(QByteArray::fromStdString(body));
            s->disconnectFromHost();
            return;
        }
        auto* timer = new QTimer(s);
        auto sent = std::make_shared<size_t>(0);
        auto data = std::make_shared<std::string>(std::move(body));
        QPointer<QTcpSocket> sock(s);
        connect(timer, &QTimer::timeout, s, [this, sock, timer, sent, data] {
            if (!sock || sock->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            const size_t n = std::min<size_t>(static_cast<size_t>(SlowChunk), data->size() - *sent);
            sock->write(data->data() + *sent, static_cast<qint64>(n));
            *sent += n;
            if (*sent >= data->size()) {
                timer->stop();
                sock->disconnectFromHost();
            }
        });
        timer->start(SlowIntervalMs);
    }

    // A body that never ends: 64 KB every few milliseconds until the client hangs up.
    void Endless(QTcpSocket* s) {
        s->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
            "Connection: close\r\n\r\n");
        auto* timer = new QTimer(s);
        QPointer<QTcpSocket> sock(s);
        connect(timer, &QTimer::timeout, s, [sock, timer] {
            if (!sock || sock->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            if (sock->bytesToWrite() < (1 << 20)) sock->write(QByteArray(65536, 'e'));
        });
        timer->start(2);
    }

    QTcpServer FServer;
};

}  // namespace velt::test
