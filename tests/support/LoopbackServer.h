#pragma once

#include <QUrl>

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace pallwick::test {

// A real HTTP (or HTTPS) server on 127.0.0.1 at a free port, serving on its
// own thread from construction to destruction. Routes are added before start().
class LoopbackServer {
public:
    LoopbackServer();
    // HTTPS with the given PEM certificate and key.
    LoopbackServer(const std::string& certificateFile, const std::string& keyFile);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *m_server; }
    void start();
    int port() const { return m_port; }
    // http(s)://127.0.0.1:port + path
    QUrl url(const std::string& path, const std::string& host = "127.0.0.1") const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_secure = false;
};

} // namespace pallwick::test
