/*
 * Translates libcurl result codes into the program's own smaller set of failure codes. fromCurl()
 * settles the message text first, then picks the code by group. Both go through the constructor,
 * which gives the text to std::runtime_error and keeps the code beside it.
 */
#include "catalog/URLError.h"

#include "catalog/CurlLibrary.h"

namespace pallwick {

// Without a detail, what() still names the failure by number: timedOut reads "URL error -1001".
URLError::URLError(Code code, const std::string& detail)
    : std::runtime_error(detail.empty() ? "URL error " + std::to_string(int(code)) : detail)
    , m_code(code)
{
}

URLError URLError::fromCurl(int curlCode, const std::string& detail)
{
    // A caller's detail wins over libcurl's general description of the code.
    const std::string text = detail.empty() ? CurlLibrary::get().easy_strerror(CURLcode(curlCode)) : detail;
    switch (CURLcode(curlCode)) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return {unsupportedURL, text};
    case CURLE_URL_MALFORMAT:
        return {badURL, text};
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return {cannotFindHost, text};
    case CURLE_COULDNT_CONNECT:
        return {cannotConnectToHost, text};
    case CURLE_OPERATION_TIMEDOUT:
        return {timedOut, text};
    // An exchange that broke off partway, a body cut short included, counts as a lost connection.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return {networkConnectionLost, text};
    case CURLE_TOO_MANY_REDIRECTS:
        return {httpTooManyRedirects, text};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return {secureConnectionFailed, text};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return {serverCertificateUntrusted, text};
    case CURLE_WRITE_ERROR:
        return {cannotWriteToFile, text};
    case CURLE_ABORTED_BY_CALLBACK:
        return {cancelled, text};
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return {badServerResponse, text};
    default:
        // Codes without a case, CURLE_OK among them, become unknown but still carry their text.
        return {unknown, text};
    }
}

} // namespace pallwick
