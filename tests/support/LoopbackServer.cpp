/*
 * Runs an httplib server on its own thread for tests. The constructors put a plain or a TLS server
 * behind one base pointer, start() binds a port before it launches the thread, and the destructor
 * stops the loop and then joins. url() needs start() to have run, since the port is 0 until then.
 */
#include "support/LoopbackServer.h"

#include <chrono>
#include <stdexcept>

namespace pallwick::test {

LoopbackServer::LoopbackServer()
    : m_server(std::make_unique<httplib::Server>())
{
}

LoopbackServer::LoopbackServer(const std::string& certificateFile, const std::string& keyFile)
    : m_server(std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str()))
    , m_secure(true)
{
    if (!m_server->is_valid())
        throw std::runtime_error("the HTTPS test server could not load its certificate");
}

LoopbackServer::~LoopbackServer()
{
    m_server->stop();
    // A server that was not started has no thread, and joining it would throw.
    if (m_thread.joinable())
        m_thread.join();
}

void LoopbackServer::start()
{
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("no free loopback port");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // The socket is bound and listening already; wait only until the loop runs
    // so stop() in the destructor cannot race its start.
    for (int tries = 0; tries < 5000 && !m_server->is_running(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

QUrl LoopbackServer::url(const std::string& path, const std::string& host) const
{
    return QUrl(QString::fromStdString((m_secure ? "https://" : "http://") + host + ":"
                                       + std::to_string(m_port) + path));
}

} // namespace pallwick::test
