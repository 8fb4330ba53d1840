// libmosquitto, loaded when an MQTT broker is first reached. The functions
// below take the place of libmosquitto's own at link time; each looks its
// namesake up in the library on its first call and hands every call on.
// Without the library they fail with MOSQ_ERR_UNKNOWN, and
// mosquitto_strerror says what is missing.
#include <mosquitto.h>

#include "share/client_libraries.h"

namespace sorvane::share {

// One loader, shared by every wrapper below and built on its first use. Its name is what the
// dynamic loader searches for.
engine::OnDemandLibrary& Libmosquitto() {
    static engine::OnDemandLibrary library("libmosquitto.so.1");
    return library;
}

}  // namespace sorvane::share

namespace {

// Looks `name` up in the library. The wrappers treat a null result as "the library or the symbol
// is absent".
template <class Function>
Function* Real(const char* name) {
    return sorvane::share::Libmosquitto().Find<Function>(name);
}

using Callback = void (*)(mosquitto*, void*, int);

}  // namespace

extern "C" {

// Each wrapper keeps its own function-local static pointer. C++ initializes it once, even under
// concurrent first calls. A lookup that returned null is never retried, so a library that is
// absent on the first call stays absent for the rest of the run.
int mosquitto_lib_init() {
    static auto* const real = Real<decltype(mosquitto_lib_init)>("mosquitto_lib_init");
    return real != nullptr ? real() : MOSQ_ERR_UNKNOWN;
}

int mosquitto_lib_cleanup() {
    static auto* const real = Real<decltype(mosquitto_lib_cleanup)>("mosquitto_lib_cleanup");
    return real != nullptr ? real() : MOSQ_ERR_UNKNOWN;
}

// With no library this returns null. MqttTransport::Connect then reports Libmosquitto().Error() as
// the reason.
mosquitto* mosquitto_new(const char* id, bool clean_session, void* obj) {
    static auto* const real = Real<decltype(mosquitto_new)>("mosquitto_new");
    return real != nullptr ? real(id, clean_session, obj) : nullptr;
}

// Functions with no result simply do nothing when the library is absent.
void mosquitto_destroy(mosquitto* mosq) {
    static auto* const real = Real<decltype(mosquitto_destroy)>("mosquitto_destroy");
    if (real != nullptr) real(mosq);
}

int mosquitto_int_option(mosquitto* mosq, mosq_opt_t option, int value) {
    static auto* const real = Real<decltype(mosquitto_int_option)>("mosquitto_int_option");
    return real != nullptr ? real(mosq, option, value) : MOSQ_ERR_UNKNOWN;
}

int mosquitto_max_inflight_messages_set(mosquitto* mosq, unsigned int max_inflight_messages) {
    static auto* const real =
        Real<decltype(mosquitto_max_inflight_messages_set)>("mosquitto_max_inflight_messages_set");
    return real != nullptr ? real(mosq, max_inflight_messages) : MOSQ_ERR_UNKNOWN;
}

int mosquitto_username_pw_set(mosquitto* mosq, const char* username, const char* password) {
    static auto* const real =
        Real<decltype(mosquitto_username_pw_set)>("mosquitto_username_pw_set");
    return real != nullptr ? real(mosq, username, password) : MOSQ_ERR_UNKNOWN;
}

int mosquitto_tls_set(mosquitto* mosq, const char* cafile, const char* capath, const char* certfile,
                      const char* keyfile,
                      int (*pw_callback)(char* buf, int size, int rwflag, void* userdata)) {
    static auto* const real = Real<decltype(mosquitto_tls_set)>("mosquitto_tls_set");
    return real != nullptr ? real(mosq, cafile, capath, certfile, keyfile, pw_callback)
                           : MOSQ_ERR_UNKNOWN;
}

// With no library the callback is never registered. Nothing can reach this point without a client,
// which mosquitto_new could not have made.
void mosquitto_connect_callback_set(mosquitto* mosq, Callback on_connect) {
    static auto* const real =
        Real<decltype(mosquitto_connect_callback_set)>("mosquitto_connect_callback_set");
    if (real != nullptr) real(mosq, on_connect);
}

void mosquitto_disconnect_callback_set(mosquitto* mosq, Callback on_disconnect) {
    static auto* const real =
        Real<decltype(mosquitto_disconnect_callback_set)>("mosquitto_disconnect_callback_set");
    if (real != nullptr) real(mosq, on_disconnect);
}

void mosquitto_publish_callback_set(mosquitto* mosq, Callback on_publish) {
    static auto* const real =
        Real<decltype(mosquitto_publish_callback_set)>("mosquitto_publish_callback_set");
    if (real != nullptr) real(mosq, on_publish);
}

int mosquitto_connect_async(mosquitto* mosq, const char* host, int port, int keepalive) {
    static auto* const real = Real<decltype(mosquitto_connect_async)>("mosquitto_connect_async");
    return real != nullptr ? real(mosq, host, port, keepalive) : MOSQ_ERR_UNKNOWN;
}

int mosquitto_disconnect(mosquitto* mosq) {
    static auto* const real = Real<decltype(mosquitto_disconnect)>("mosquitto_disconnect");
    return real != nullptr ? real(mosq) : MOSQ_ERR_UNKNOWN;
}

// The MQTT loop's failure here makes Connect's and Deliver's waits end at once with the text from
// mosquitto_strerror.
int mosquitto_loop(mosquitto* mosq, int timeout, int max_packets) {
    static auto* const real = Real<decltype(mosquitto_loop)>("mosquitto_loop");
    return real != nullptr ? real(mosq, timeout, max_packets) : MOSQ_ERR_UNKNOWN;
}

// Forwards the message id, topic and payload untouched. Deliver relies on the id written to `mid`
// to match the broker's acknowledgements.
int mosquitto_publish(mosquitto* mosq, int* mid, const char* topic, int payloadlen,
                      const void* payload, int qos, bool retain) {
    static auto* const real = Real<decltype(mosquitto_publish)>("mosquitto_publish");
    return real != nullptr ? real(mosq, mid, topic, payloadlen, payload, qos, retain)
                           : MOSQ_ERR_UNKNOWN;
}

// With no library this gives the loader's own account of what failed, so every "cannot connect: …"
// reason names what is missing rather than a generic error.
const char* mosquitto_strerror(int mosq_errno) {
    static auto* const real = Real<decltype(mosquitto_strerror)>("mosquitto_strerror");
    return real != nullptr ? real(mosq_errno) : sorvane::share::Libmosquitto().ErrorText();
}

const char* mosquitto_connack_string(int connack_code) {
    static auto* const real = Real<decltype(mosquitto_connack_string)>("mosquitto_connack_string");
    // Falls back through mosquitto_strerror, so a missing library yields the loader's text here as
    // well.
    return real != nullptr ? real(connack_code) : mosquitto_strerror(MOSQ_ERR_UNKNOWN);
}

}  // extern "C"
