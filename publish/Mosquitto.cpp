/*
 * Resolves libmosquitto's functions at run time into one table of pointers that callers use in
 * place of linked symbols. The work runs inside the initialiser of a function-local static, so the
 * first call does it and later ones get the same result, a failure included. The table is handed
 * out only when every lookup succeeded.
 */
#include "publish/Mosquitto.h"

#include <type_traits>

#include <dlfcn.h>

namespace publish {

const TMosquitto* OpenMosquitto(std::string* why)
{
    // Declared before `opened`, whose initialiser writes to it; being static, it still holds the
    // reason for later callers.
    static std::string error;
    static const TMosquitto* const opened = []() -> const TMosquitto* {
        // RTLD_NOW makes unresolved symbols fail here, not at some later call; RTLD_LOCAL keeps
        // the library's symbols from others loaded afterwards.
        void* handle = ::dlopen("libmosquitto.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* e = ::dlerror();
            error = e ? e : "libmosquitto.so.1 cannot be loaded";
            return nullptr;
        }
        // Static, and the handle is not closed, so the returned pointers stay valid.
        static TMosquitto l;
        bool all = true;
        const auto Take = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
            // Only the first missing name is kept: without loop_misc and want_write, the error
            // names mosquitto_loop_misc.
            if (!function && all) {
                all = false;
                error = std::string("libmosquitto.so.1 lacks ") + name;
            }
        };
        // A field of TMosquitto without a line here would stay nullptr unnoticed, as `all` covers
        // only what is looked up.
        Take(l.mosquitto_connack_string, "mosquitto_connack_string");
        Take(l.mosquitto_connect, "mosquitto_connect");
        Take(l.mosquitto_connect_v5_callback_set, "mosquitto_connect_v5_callback_set");
        Take(l.mosquitto_destroy, "mosquitto_destroy");
        Take(l.mosquitto_disconnect, "mosquitto_disconnect");
        Take(l.mosquitto_disconnect_v5_callback_set, "mosquitto_disconnect_v5_callback_set");
        Take(l.mosquitto_int_option, "mosquitto_int_option");
        Take(l.mosquitto_lib_init, "mosquitto_lib_init");
        Take(l.mosquitto_log_callback_set, "mosquitto_log_callback_set");
        Take(l.mosquitto_loop_misc, "mosquitto_loop_misc");
        Take(l.mosquitto_loop_read, "mosquitto_loop_read");
        Take(l.mosquitto_loop_write, "mosquitto_loop_write");
        Take(l.mosquitto_message_v5_callback_set, "mosquitto_message_v5_callback_set");
        Take(l.mosquitto_new, "mosquitto_new");
        Take(l.mosquitto_pub_topic_check2, "mosquitto_pub_topic_check2");
        Take(l.mosquitto_publish, "mosquitto_publish");
        Take(l.mosquitto_publish_v5_callback_set, "mosquitto_publish_v5_callback_set");
        Take(l.mosquitto_reason_string, "mosquitto_reason_string");
        Take(l.mosquitto_reinitialise, "mosquitto_reinitialise");
        Take(l.mosquitto_socket, "mosquitto_socket");
        Take(l.mosquitto_strerror, "mosquitto_strerror");
        Take(l.mosquitto_subscribe_multiple, "mosquitto_subscribe_multiple");
        Take(l.mosquitto_subscribe_v5, "mosquitto_subscribe_v5");
        Take(l.mosquitto_subscribe_v5_callback_set, "mosquitto_subscribe_v5_callback_set");
        Take(l.mosquitto_tls_set, "mosquitto_tls_set");
        Take(l.mosquitto_unsubscribe_multiple, "mosquitto_unsubscribe_multiple");
        Take(l.mosquitto_username_pw_set, "mosquitto_username_pw_set");
        Take(l.mosquitto_validate_utf8, "mosquitto_validate_utf8");
        Take(l.mosquitto_want_write, "mosquitto_want_write");
        Take(l.mosquitto_will_set, "mosquitto_will_set");
        if (!all) return nullptr;
        // Must precede any other call into the library.
        l.mosquitto_lib_init();
        return &l;
    }();
    // `why` is left untouched on success.
    if (!opened && why) *why = error;
    return opened;
}

} // namespace publish
