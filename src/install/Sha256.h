#pragma once

#include <QByteArray>

#include <cstddef>
#include <memory>

namespace pallwick {

// A running SHA-256 digest, fed piece by piece as bytes go by.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(const char* data, std::size_t length);
    // Starts over, as if nothing had been fed.
    void reset();
    // The 32-byte digest of everything fed since the start; the digest can
    // be fed further afterwards.
    QByteArray digest() const;

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace pallwick
