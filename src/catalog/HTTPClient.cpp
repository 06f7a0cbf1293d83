#include "catalog/HTTPClient.h"

#include "base/CancellationError.h"
#include "catalog/CurlLibrary.h"
#include "catalog/URLError.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>

namespace pallwick {
namespace {

// How long one wait for socket activity may last before the loop looks at
// the clock again; cancellation wakes it at once.
constexpr int pollMilliseconds = 1000;

struct EasyDeleter {
    void operator()(CURL* easy) const { CurlLibrary::get().easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { CurlLibrary::get().multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { CurlLibrary::get().slist_free_all(list); }
};
// Larger writes cost more, not less: on the virtual machines we run on, the
// kernel's copy into the page cache took several times as long per byte for
// 512 KiB and 1 MiB writes as for 64 to 256 KiB ones, and a buffer this size
// also stays in the processor's cache between filling and writing it.
constexpr std::size_t bodyFileBuffer = 128 * 1024;

struct FileDeleter {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// What one transfer writes into and reports through.
struct Transfer {
    const HTTPRequest* request = nullptr;
    CURL* easy = nullptr;
    QByteArray body;
    // Declared before the file, so it outlives the file's last flush.
    std::unique_ptr<char[]> fileBuffer;
    std::unique_ptr<std::FILE, FileDeleter> file;
    int writeErrno = 0;
    qint64 received = 0;
    bool tooLarge = false;
    qint64 lastReported = -1;
    HTTPHeaders headers;
    // What the caller's header or body callback threw, to be thrown again
    // once libcurl has let go.
    std::exception_ptr callerError;

    bool isRedirecting() const
    {
        long status = 0;
        CurlLibrary::get().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return status >= 300 && status < 400 && request->allowRedirect;
    }
};

size_t writeBody(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    const size_t length = size * count;
    // A redirect's own body is never kept.
    if (transfer->isRedirecting())
        return length;
    transfer->received += qint64(length);
    if (transfer->request->maximumBodySize && transfer->received > *transfer->request->maximumBodySize) {
        transfer->tooLarge = true;
        return 0;
    }
    if (transfer->request->bodySink) {
        try {
            transfer->request->bodySink(data, length);
        } catch (...) {
            transfer->callerError = std::current_exception();
            return 0;
        }
        return length;
    }
    if (transfer->file) {
        if (std::fwrite(data, 1, length, transfer->file.get()) != length) {
            transfer->writeErrno = errno ? errno : EIO;
            return 0;
        }
        return length;
    }
    transfer->body.append(data, qsizetype(length));
    return length;
}

// Collects the header fields of the response at hand; a new status line
// (after an interim 1xx answer) starts over.
size_t readHeader(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    const size_t length = size * count;
    const QByteArrayView line = QByteArrayView(data, qsizetype(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        transfer->headers.clear();
        return length;
    }
    if (!line.isEmpty()) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            transfer->headers.emplace_back(
                line.first(colon).trimmed().toByteArray(), line.sliced(colon + 1).trimmed().toByteArray());
        return length;
    }
    long status = 0;
    CurlLibrary::get().easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || transfer->isRedirecting() || !transfer->request->headersReceived)
        return length;
    try {
        transfer->request->headersReceived(int(status), transfer->headers);
    } catch (...) {
        transfer->callerError = std::current_exception();
        return 0;
    }
    return length;
}

int reportProgress(void* context, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(context);
    // Nothing to say before the first byte of the answer (its length may not
    // be known yet either), nor for a redirect's own body.
    if (!transfer->request->progress || received <= 0 || received == transfer->lastReported
        || transfer->isRedirecting())
        return 0;
    transfer->lastReported = received;
    transfer->request->progress(qint64(received), total > 0 ? std::optional<qint64>(total) : std::nullopt);
    return 0;
}

// Adds the configured certificates to the store libcurl has already filled
// from the system's bundle.
CURLcode addExtraCertificates(CURL*, void* sslContext, void* pathPointer)
{
    const auto* path = static_cast<const std::filesystem::path*>(pathPointer);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    BIO* bio = BIO_new_file(path->c_str(), "r");
    if (!bio)
        return CURLE_SSL_CACERT_BADFILE;
    int added = 0;
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, certificate) == 1)
            ++added;
        X509_free(certificate);
    }
    BIO_free(bio);
    // The loop ends on an expected "no start line" error; leave no trace of it.
    ERR_clear_error();
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The body file could not be made or written: a URL error of that kind, as
// callers decide on those, with the system's own error nested inside it.
[[noreturn]] void throwBodyFileError(URLError::Code code, int error, const std::string& what)
{
    try {
        throw std::system_error(error, std::generic_category(), what);
    } catch (const std::system_error&) {
        std::throw_with_nested(URLError(code, what));
    }
}

struct HopResult {
    HTTPResponse response;
    QUrl redirectTarget;
};

HopResult runOneRequest(const QUrl& url, const HTTPRequest& request,
                        const HTTPClient::Configuration& configuration, std::stop_token stop)
{
    const CurlLibrary& curl = CurlLibrary::get();
    std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl.multi_init());
    if (!easy || !multi)
        throw URLError(URLError::unknown, "libcurl could not start a transfer");

    Transfer transfer;
    transfer.request = &request;
    transfer.easy = easy.get();
    if (request.bodyFile && !request.bodySink) {
        transfer.file.reset(std::fopen(request.bodyFile->c_str(), "wb"));
        if (!transfer.file)
            throwBodyFileError(URLError::cannotCreateFile, errno, "cannot create " + request.bodyFile->string());
        // libcurl hands the body over in pieces of 16 KiB at most; gathered
        // into writes of 128 KiB, a big download costs an eighth of the calls.
        // (The C library ignores the size unless it is given the buffer.)
        transfer.fileBuffer = std::make_unique<char[]>(bodyFileBuffer);
        std::setvbuf(transfer.file.get(), transfer.fileBuffer.get(), _IOFBF, bodyFileBuffer);
    }

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers)
        headers.reset(curl.slist_append(headers.release(), (name + ": " + value).constData()));

    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray encodedURL = url.toEncoded();
    CURL* handle = easy.get();
    curl.easy_setopt(handle, CURLOPT_URL, encodedURL.constData());
    curl.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl.easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, readHeader);
    curl.easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl.easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl.easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    // An empty list offers every encoding this libcurl decodes.
    if (request.acceptCompressed)
        curl.easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    // Large buffers keep big downloads close to what the wire gives.
    curl.easy_setopt(handle, CURLOPT_BUFFERSIZE, 512L * 1024L);
    if (request.connectTimeout.count() > 0)
        curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeout.count()));
    if (request.idleTimeout.count() > 0) {
        // libcurl measures stalls in whole seconds: no byte at all for that
        // long counts as idle.
        const long seconds = std::max(1L, long((request.idleTimeout.count() + 999) / 1000));
        curl.easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl.easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    if (configuration.extraCertificates) {
        curl.easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, addExtraCertificates);
        curl.easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &*configuration.extraCertificates);
    }

    curl.multi_add_handle(multi.get(), handle);
    {
        // Cancellation wakes the wait below at once, also before the server
        // has sent a single byte.
        std::stop_callback wake(stop, [&multi, &curl] { curl.multi_wakeup(multi.get()); });
        int running = 1;
        while (running) {
            if (stop.stop_requested())
                break;
            const CURLMcode performed = curl.multi_perform(multi.get(), &running);
            if (performed != CURLM_OK)
                break;
            if (running)
                curl.multi_poll(multi.get(), nullptr, 0, pollMilliseconds, nullptr);
        }
    }
    if (stop.stop_requested()) {
        curl.multi_remove_handle(multi.get(), handle);
        throw CancellationError();
    }

    CURLcode result = CURLE_OK;
    int queued = 0;
    while (CURLMsg* message = curl.multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE)
            result = message->data.result;
    }
    curl.multi_remove_handle(multi.get(), handle);

    if (transfer.file && std::fflush(transfer.file.get()) != 0 && !transfer.writeErrno)
        transfer.writeErrno = errno ? errno : EIO;
    if (transfer.callerError)
        std::rethrow_exception(transfer.callerError);
    if (transfer.tooLarge)
        throw URLError(URLError::dataLengthExceedsMaximum, "the answer is larger than allowed");
    if (transfer.writeErrno)
        throwBodyFileError(URLError::cannotWriteToFile, transfer.writeErrno,
                           "cannot write " + request.bodyFile->string());
    if (result != CURLE_OK)
        throw URLError::fromCurl(result, errorText);

    HopResult hop;
    long status = 0;
    curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    hop.response.status = int(status);
    hop.response.body = std::move(transfer.body);
    hop.response.url = url;
    hop.response.headers = std::move(transfer.headers);
    char* location = nullptr;
    if (status >= 300 && status < 400 && curl.easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK
        && location)
        hop.redirectTarget = QUrl(QString::fromUtf8(location), QUrl::StrictMode);
    return hop;
}

} // namespace

static std::optional<QByteArray> findHeader(const HTTPHeaders& headers, QByteArrayView name)
{
    for (const auto& [field, value] : headers) {
        if (QByteArrayView(field).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QByteArray headerValue(const HTTPHeaders& headers, QByteArrayView name)
{
    return findHeader(headers, name).value_or(QByteArray());
}

std::optional<QByteArray> HTTPResponse::header(QByteArrayView name) const
{
    return findHeader(headers, name);
}

HTTPClient::HTTPClient()
    : HTTPClient(Configuration())
{
}

HTTPClient::HTTPClient(Configuration configuration)
    : m_configuration(std::move(configuration))
{
}

HTTPResponse HTTPClient::get(const HTTPRequest& request, std::stop_token stop) const
{
    QUrl url = request.url;
    for (int redirects = 0;; ++redirects) {
        if (stop.stop_requested())
            throw CancellationError();
        HopResult hop = runOneRequest(url, request, m_configuration, stop);
        const bool wantsToFollow = request.allowRedirect && hop.redirectTarget.isValid()
            && !hop.redirectTarget.isEmpty();
        if (!wantsToFollow || !request.allowRedirect(hop.redirectTarget))
            return std::move(hop.response);
        if (redirects >= m_configuration.maximumRedirects)
            throw URLError(URLError::httpTooManyRedirects, "too many redirects");
        url = hop.redirectTarget;
    }
}

} // namespace pallwick
