#pragma once

#include <curl/curl.h>

namespace pallwick {

// libcurl, loaded and set up at the first request rather than linked: it
// brings in its TLS, SSH, LDAP and IDN libraries, which set themselves up as
// they load, and a program that has not asked the network for anything yet
// need not pay for them while its window comes up.
struct CurlLibrary {
    // Loaded once, by whichever thread asks first; throws URLError when
    // libcurl cannot be loaded.
    static const CurlLibrary& get();

    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    CURLM* (*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM*);
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
    CURLMcode (*multi_wakeup)(CURLM*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

} // namespace pallwick
