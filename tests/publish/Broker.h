#pragma once
// A real Mosquitto broker of the test's own on 127.0.0.1 and a free port,
// and subscribers that write down what arrives. Qt-free, and free of
// GoogleTest.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

struct mosquitto;

class Broker {
public:
    enum class Kind {
        Plain,      // anonymous
        Passwords,  // user kUser with kPassword, made with mosquitto_passwd
        Tls,        // TLS on Port() with a certificate of a throw-away CA;
                    // PlainPort() without, for the test's subscribers
        WriteOnly,  // user kUser may only publish; anonymous clients anything
        // Accounts only, and an acl_file as the README shows it for a board
        // taking commands on kAclTopic: kUser writes the board's topics,
        // kOffice writes <kAclTopic>/set, everyone (kReader too) reads.
        Acl,
    };
    static constexpr const char* kUser = "board";
    static constexpr const char* kPassword = "Heslo-7;x";
    static constexpr const char* kOffice = "office";
    static constexpr const char* kReader = "reader";
    static constexpr const char* kAclTopic = "plant/line1";

    // Its files (configuration, keys, log, saved messages) go into `folder`.
    Broker(const std::filesystem::path& folder, Kind kind);
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Returns once it accepts connections; throws if it does not.
    void Start();
    // Ends it as a service manager would; it saves its messages.
    void Stop();

    int Port() const { return port_; }
    int PlainPort() const { return plainPort_; }
    // The CA of the broker's certificate, and another one.
    std::string CaFile() const { return (folder_ / "ca.crt").string(); }
    std::string OtherCaFile() const { return (folder_ / "other-ca.crt").string(); }
    std::string Log() const;

private:
    std::filesystem::path folder_;
    Kind kind_;
    int port_ = 0;
    int plainPort_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// A port nothing listens on just now.
int FreePort();
// Runs a shell command; throws if it fails.
void Shell(const std::string& command);

class Subscriber {
public:
    struct Message {
        std::string topic, payload;
        bool retained;
    };
    // Subscribes to `filter` with QoS 1 and stays subscribed, reconnecting
    // as it must. A named subscriber keeps its session (and the messages
    // queued for it) across its own and the broker's restarts.
    Subscriber(int port, const std::string& filter, bool credentials = false, const std::string& id = {});
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    std::vector<Message> Messages() const;
    std::vector<Message> On(const std::string& topic) const;
    // Waits (a minute at most) until `done` holds for what has arrived.
    bool WaitFor(const std::function<bool(const std::vector<Message>&)>& done) const;
    // Waits (a minute at most) until the broker has taken the subscription:
    // what is published from then on reaches it.
    bool WaitListening() const;

private:
    static void OnConnect(mosquitto*, void*, int);
    static void OnSubscribe(mosquitto*, void*, int, int, const int*);
    static void OnMessage(mosquitto*, void*, const struct mosquitto_message*);
    std::string filter_;
    mosquitto* mosq_ = nullptr;
    mutable std::mutex lock_;
    std::vector<Message> messages_;
    std::set<std::string> numbered_;
    std::atomic<bool> listening_{false};
};

// Publishes one message with QoS 1 over MQTT 5 as `user` (kPassword; none
// for an anonymous client) and waits, a minute at most, for the broker's
// acknowledgement. Its reason code (0: taken), or -1 without one.
int PublishOnce(int port, const std::string& user, const std::string& topic, const std::string& payload,
                bool retain = false);
// The same for many messages over one connection, in their order; the
// reason codes of all, or an empty list when any went unacknowledged.
std::vector<int> PublishAll(int port, const std::string& user, const std::string& topic,
                            const std::vector<std::string>& payloads, bool retain = false);

// Polls `done` until it holds, a minute at most.
bool Eventually(const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds(60));
