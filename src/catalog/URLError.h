#pragma once

#include <stdexcept>
#include <string>

namespace pallwick {

// A URL loading failure. The codes are the ones the rest of the program
// reasons about (offline or not, cancelled, could not write); they keep the
// numbers of the original platform's URL error domain. Not final, so that
// std::throw_with_nested can carry the underlying error inside one.
class URLError : public std::runtime_error {
public:
    enum Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        httpTooManyRedirects = -1007,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        internationalRoamingOff = -1018,
        dataNotAllowed = -1020,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
        serverCertificateUntrusted = -1202,
        cannotCreateFile = -3000,
        cannotWriteToFile = -3003,
    };

    URLError(Code code, const std::string& detail);

    Code code() const { return m_code; }

    // The one mapping from libcurl's result codes.
    static URLError fromCurl(int curlCode, const std::string& detail);

private:
    Code m_code;
};

} // namespace pallwick
