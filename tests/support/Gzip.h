#pragma once

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace pallwick::test {

// The bytes as a gzip stream, as a server sends a body with
// "Content-Encoding: gzip". Tests link zlib for it.
inline std::string gzip(const std::string& bytes)
{
    z_stream stream {};
    // 15 window bits, plus 16 for the gzip wrapper rather than zlib's own.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib could not start");
    std::string compressed(deflateBound(&stream, uLong(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = uInt(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("zlib could not compress");
    return compressed;
}

} // namespace pallwick::test
