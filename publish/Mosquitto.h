#pragma once
// libmosquitto's functions as the board uses them. The library is opened
// when a board with MQTT first needs it rather than linked: with it comes
// the TLS library, and loading the two cost every start of a board without
// MQTT as much as a twentieth of its start-up. Tests hand the publisher a
// table of their own to stand in for parts of it.
#include <string>

#include <mosquitto.h>
#include <mqtt_protocol.h>

namespace publish {

struct TMosquitto {
    decltype(&::mosquitto_connack_string) mosquitto_connack_string = nullptr;
    decltype(&::mosquitto_connect) mosquitto_connect = nullptr;
    decltype(&::mosquitto_connect_v5_callback_set) mosquitto_connect_v5_callback_set = nullptr;
    decltype(&::mosquitto_destroy) mosquitto_destroy = nullptr;
    decltype(&::mosquitto_disconnect) mosquitto_disconnect = nullptr;
    decltype(&::mosquitto_disconnect_v5_callback_set) mosquitto_disconnect_v5_callback_set = nullptr;
    decltype(&::mosquitto_int_option) mosquitto_int_option = nullptr;
    decltype(&::mosquitto_lib_init) mosquitto_lib_init = nullptr;
    decltype(&::mosquitto_log_callback_set) mosquitto_log_callback_set = nullptr;
    decltype(&::mosquitto_loop_misc) mosquitto_loop_misc = nullptr;
    decltype(&::mosquitto_loop_read) mosquitto_loop_read = nullptr;
    decltype(&::mosquitto_loop_write) mosquitto_loop_write = nullptr;
    decltype(&::mosquitto_message_v5_callback_set) mosquitto_message_v5_callback_set = nullptr;
    decltype(&::mosquitto_new) mosquitto_new = nullptr;
    decltype(&::mosquitto_pub_topic_check2) mosquitto_pub_topic_check2 = nullptr;
    decltype(&::mosquitto_publish) mosquitto_publish = nullptr;
    decltype(&::mosquitto_publish_v5_callback_set) mosquitto_publish_v5_callback_set = nullptr;
    decltype(&::mosquitto_reason_string) mosquitto_reason_string = nullptr;
    decltype(&::mosquitto_reinitialise) mosquitto_reinitialise = nullptr;
    decltype(&::mosquitto_socket) mosquitto_socket = nullptr;
    decltype(&::mosquitto_strerror) mosquitto_strerror = nullptr;
    decltype(&::mosquitto_subscribe_multiple) mosquitto_subscribe_multiple = nullptr;
    decltype(&::mosquitto_subscribe_v5) mosquitto_subscribe_v5 = nullptr;
    decltype(&::mosquitto_subscribe_v5_callback_set) mosquitto_subscribe_v5_callback_set = nullptr;
    decltype(&::mosquitto_tls_set) mosquitto_tls_set = nullptr;
    decltype(&::mosquitto_unsubscribe_multiple) mosquitto_unsubscribe_multiple = nullptr;
    decltype(&::mosquitto_username_pw_set) mosquitto_username_pw_set = nullptr;
    decltype(&::mosquitto_validate_utf8) mosquitto_validate_utf8 = nullptr;
    decltype(&::mosquitto_want_write) mosquitto_want_write = nullptr;
    decltype(&::mosquitto_will_set) mosquitto_will_set = nullptr;
};

// Opened once, and initialised; nullptr with the reason in `why` when the
// library cannot be had.
const TMosquitto* OpenMosquitto(std::string* why = nullptr);

} // namespace publish
