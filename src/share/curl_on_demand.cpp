// libcurl, loaded when a SiDS server is first posted to. The functions below
// take the place of libcurl's own at link time; each looks its namesake up in
// the library on its first call and hands every call on. Without the library
// they fail as libcurl does when it cannot set up, and curl_easy_strerror
// says what is missing.
#define CURL_DISABLE_TYPECHECK  // the functions are defined here, not checked
#include <curl/curl.h>

#include <cstdarg>

#include "share/client_libraries.h"

namespace sorvane::share {

engine::OnDemandLibrary& Libcurl() {
    static engine::OnDemandLibrary library("libcurl.so.4");
    return library;
}

}  // namespace sorvane::share

namespace {

template <class Function>
Function* Real(const char* name) {
    return sorvane::share::Libcurl().Find<Function>(name);
}

using AnyFunction = void (*)();

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    static auto* const real = Real<decltype(curl_global_init)>("curl_global_init");
    return real != nullptr ? real(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup() {
    static auto* const real = Real<decltype(curl_global_cleanup)>("curl_global_cleanup");
    if (real != nullptr) real();
}

CURL* curl_easy_init() {
    static auto* const real = Real<decltype(curl_easy_init)>("curl_easy_init");
    return real != nullptr ? real() : nullptr;
}

// The value's type follows from the option's number: libcurl's option types
// are ranges of 10000 (long, object pointer, function pointer, curl_off_t,
// blob pointer).
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    static auto* const real = Real<decltype(curl_easy_setopt)>("curl_easy_setopt");
    if (real == nullptr) return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, option);
    CURLcode result = CURLE_OK;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = real(curl, option, va_arg(values, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = real(curl, option, va_arg(values, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = real(curl, option, va_arg(values, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = real(curl, option, va_arg(values, curl_off_t));
    } else {
        result = real(curl, option, va_arg(values, void*));
    }
    va_end(values);
    return result;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    static auto* const real = Real<decltype(curl_easy_getinfo)>("curl_easy_getinfo");
    if (real == nullptr) return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, info);
    const CURLcode result = real(curl, info, va_arg(values, void*));
    va_end(values);
    return result;
}

void curl_easy_cleanup(CURL* curl) {
    static auto* const real = Real<decltype(curl_easy_cleanup)>("curl_easy_cleanup");
    if (real != nullptr) real(curl);
}

const char* curl_easy_strerror(CURLcode code) {
    static auto* const real = Real<decltype(curl_easy_strerror)>("curl_easy_strerror");
    return real != nullptr ? real(code) : sorvane::share::Libcurl().ErrorText();
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    static auto* const real = Real<decltype(curl_slist_append)>("curl_slist_append");
    return real != nullptr ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    static auto* const real = Real<decltype(curl_slist_free_all)>("curl_slist_free_all");
    if (real != nullptr) real(list);
}

CURLM* curl_multi_init() {
    static auto* const real = Real<decltype(curl_multi_init)>("curl_multi_init");
    return real != nullptr ? real() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
    static auto* const real = Real<decltype(curl_multi_add_handle)>("curl_multi_add_handle");
    return real != nullptr ? real(multi, curl) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
    static auto* const real = Real<decltype(curl_multi_remove_handle)>("curl_multi_remove_handle");
    return real != nullptr ? real(multi, curl) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    static auto* const real = Real<decltype(curl_multi_perform)>("curl_multi_perform");
    return real != nullptr ? real(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra_fds[], unsigned int extra_nfds,
                          int timeout_ms, int* ret) {
    static auto* const real = Real<decltype(curl_multi_poll)>("curl_multi_poll");
    return real != nullptr ? real(multi, extra_fds, extra_nfds, timeout_ms, ret)
                           : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* msgs_in_queue) {
    static auto* const real = Real<decltype(curl_multi_info_read)>("curl_multi_info_read");
    return real != nullptr ? real(multi, msgs_in_queue) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    static auto* const real = Real<decltype(curl_multi_cleanup)>("curl_multi_cleanup");
    return real != nullptr ? real(multi) : CURLM_INTERNAL_ERROR;
}

}  // extern "C"
