/*
 * Opens libcurl at run time and fills a table of function pointers through which callers reach it.
 * The work runs once, on the first call to get(), and its outcome is kept either way. After a
 * failure, each later call throws the stored problem again without another attempt.
 */
#include "catalog/CurlLibrary.h"

#include "catalog/URLError.h"

#include <dlfcn.h>

#include <optional>
#include <string>

namespace pallwick {
namespace {

// The library's name with its interface version: the one this program was
// built against.
constexpr const char* libraryName = "libcurl.so.4";

// Function is deduced from the destination pointer, so the type declared there must match the
// library's real signature; the cast checks nothing.
template <typename Function>
bool resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

struct Loaded {
    std::optional<CurlLibrary> library;
    std::string problem;
};

Loaded load()
{
    // RTLD_NOW binds symbols here, so an unresolvable one fails the load instead of a later call.
    void* handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return { std::nullopt, std::string("libcurl could not be loaded: ") + dlerror() };
    CurlLibrary curl {};
    CURLcode (*globalInit)(long) = nullptr;
    // Stops at the first missing name. A pointer added to the table needs its own line here, or it
    // stays null.
    const bool complete = resolve(handle, "curl_global_init", globalInit)
        && resolve(handle, "curl_easy_init", curl.easy_init)
        && resolve(handle, "curl_easy_cleanup", curl.easy_cleanup)
        && resolve(handle, "curl_easy_setopt", curl.easy_setopt)
        && resolve(handle, "curl_easy_getinfo", curl.easy_getinfo)
        && resolve(handle, "curl_easy_strerror", curl.easy_strerror)
        && resolve(handle, "curl_multi_init", curl.multi_init)
        && resolve(handle, "curl_multi_cleanup", curl.multi_cleanup)
        && resolve(handle, "curl_multi_add_handle", curl.multi_add_handle)
        && resolve(handle, "curl_multi_remove_handle", curl.multi_remove_handle)
        && resolve(handle, "curl_multi_perform", curl.multi_perform)
        && resolve(handle, "curl_multi_poll", curl.multi_poll)
        && resolve(handle, "curl_multi_wakeup", curl.multi_wakeup)
        && resolve(handle, "curl_multi_info_read", curl.multi_info_read)
        && resolve(handle, "curl_slist_append", curl.slist_append)
        && resolve(handle, "curl_slist_free_all", curl.slist_free_all);
    if (!complete)
        return { std::nullopt, std::string(libraryName) + " lacks a function this program needs" };
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return { std::nullopt, "libcurl could not set itself up" };
    // Never unloaded: its set-up lasts as long as the program.
    return { curl, {} };
}

} // namespace

const CurlLibrary& CurlLibrary::get()
{
    // load() returns failures as text because a static whose initialiser throws would be
    // initialised again on the next call.
    static const Loaded loaded = load();
    if (!loaded.library)
        throw URLError(URLError::unknown, loaded.problem);
    return *loaded.library;
}

} // namespace pallwick
