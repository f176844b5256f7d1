/*
 * Runs a private Mosquitto broker as a child process and drives it with small libmosquitto
 * clients, one kind that publishes and one that records what arrives. The broker's constructor
 * picks ports, writes the password, ACL, certificate and configuration files the chosen kind
 * needs, and then starts the process, which reads them. Publishing is synchronous on the caller's
 * thread, while a subscriber receives on a thread of the library and shares its list with the test
 * under a mutex. Waiting for the broker, a subscription or a message goes through one polling
 * helper. A test should wait for its subscriber to be listening before it publishes.
 */
#include "tests/publish/Broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include "tests/support/Files.h"

using namespace std::chrono_literals;

namespace {

// A bare TCP connect is enough to tell that a listener is up, so the same probe serves the TLS
// port without a handshake.
bool Accepts(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// A CA, and a certificate it signs for the broker on 127.0.0.1 and localhost.
void MakeCertificates(const std::filesystem::path& d)
{
    const std::string f = d.string() + "/";
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // Only "ca" signs the server's certificate below. "other-ca" is equally well formed but
    // unrelated, so a client that trusts it alone must refuse the broker.
    for (const char* ca : {"ca", "other-ca"})
        Shell("openssl req -x509" + key + " -keyout " + f + ca + ".key -out " + f + ca +
              ".crt -days 2 -subj /CN=morvex-test-" + ca + " 2>/dev/null");
    Shell("openssl req" + key + " -keyout " + f + "server.key -out " + f + "server.csr -subj /CN=localhost 2>/dev/null");
    // Clients connect by address, and a certificate covers an IP only through an IP entry in
    // subjectAltName; CN=localhost would not do. The names come from this file at signing time.
    WriteFileBytes(f + "server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    Shell("openssl x509 -req -in " + f + "server.csr -CA " + f + "ca.crt -CAkey " + f + "ca.key -CAcreateserial -out " +
          f + "server.crt -days 2 -extfile " + f + "server.ext 2>/dev/null");
}

} // namespace

void Shell(const std::string& command)
{
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left 0 in the bind, so the kernel chooses one, and getsockname() reads back
    // which. The socket is closed again so that the broker can bind that port itself.
    socklen_t n = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        throw std::runtime_error("no free port");
    close(s);
    return ntohs(a.sin_port);
}

bool Eventually(const std::function<bool()>& done, std::chrono::seconds deadline)
{
    // The condition is tested before the clock, so it is tried at least once, even with a deadline
    // of zero.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

Broker::Broker(const std::filesystem::path& folder, Kind kind) : folder_(folder), kind_(kind)
{
    port_ = FreePort();
    // Without TLS both ports are the same, so PlainPort() is usable for every kind and Start() can
    // probe both without a special case.
    plainPort_ = port_;
    const std::string f = folder_.string() + "/";
    // As root it would run as the user "mosquitto", who may not write here.
    // A subscriber that is slow, or comes back after the board, must still
    // get every message: Mosquitto would queue only 1000 for it.
    std::string conf = "user root\nper_listener_settings true\npersistence true\npersistence_location " + f +
                       "\nautosave_interval 1\nmax_queued_messages 0\nlog_dest file " + f +
                       "broker.log\nlog_type all\n";
    if (kind == Kind::Tls) {
        MakeCertificates(folder_);
        plainPort_ = FreePort();
        conf += "listener " + std::to_string(port_) + " 127.0.0.1\nallow_anonymous true\ncafile " + f +
                "ca.crt\ncertfile " + f + "server.crt\nkeyfile " + f + "server.key\n";
        // With per_listener_settings each listener has its own access rules, so allow_anonymous
        // has to be repeated here.
        conf += "listener " + std::to_string(plainPort_) + " 127.0.0.1\nallow_anonymous true\n";
    } else if (kind == Kind::Passwords) {
        // The quotes matter: kPassword contains a semicolon, at which the shell would otherwise
        // end the command.
        Shell("mosquitto_passwd -b -c " + f + "passwd " + kUser + " '" + kPassword + "' >/dev/null 2>&1");
        conf += "listener " + std::to_string(port_) + " 127.0.0.1\nallow_anonymous false\npassword_file " + f + "passwd\n";
    } else if (kind == Kind::WriteOnly) {
        Shell("mosquitto_passwd -b -c " + f + "passwd " + kUser + " '" + kPassword + "' >/dev/null 2>&1");
        // Lines before the first "user" are the anonymous clients'.
        WriteFileBytes(f + "acl", std::string("topic readwrite #\nuser ") + kUser + "\ntopic write #\n");
        // Clients without a name are let in under the anonymous rules, while one that gives a name
        // is checked against the password file.
        conf += "listener " + std::to_string(port_) + " 127.0.0.1\nallow_anonymous true\npassword_file " + f +
                "passwd\nacl_file " + f + "acl\n";
    } else if (kind == Kind::Acl) {
        Shell("mosquitto_passwd -b -c " + f + "passwd " + kUser + " '" + kPassword + "' >/dev/null 2>&1");
        // No -c here: it would create the file anew and drop kUser.
        for (const char* user : {kOffice, kReader})
            Shell("mosquitto_passwd -b " + f + "passwd " + user + " '" + kPassword + "' >/dev/null 2>&1");
        const std::string t = kAclTopic;
        // A "pattern" line applies to every client, whatever "user" section follows. kReader
        // therefore needs no section of its own.
        std::string acl = "pattern read plant/#\nuser " + std::string(kUser) + "\n";
        for (const char* ending : {"state", "count", "correction", "shift", "online", "set/result"})
            acl += "topic write " + t + "/" + ending + "\n";
        acl += "user " + std::string(kOffice) + "\ntopic write " + t + "/set\n";
        WriteFileBytes(f + "acl", acl);
        conf += "listener " + std::to_string(port_) + " 127.0.0.1\nallow_anonymous false\npassword_file " + f +
                "passwd\nacl_file " + f + "acl\n";
    } else {
        conf += "listener " + std::to_string(port_) + " 127.0.0.1\nallow_anonymous true\n";
    }
    WriteFileBytes(f + "mosquitto.conf", conf);
    Start();
}

Broker::~Broker()
{
    if (process_) process_->Kill();
}

void Broker::Start()
{
    // A second call while the process is held does nothing. After Stop() the same configuration
    // and ports are used again, so clients can reconnect where they were.
    if (process_) return;
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/mosquitto", "-c", (folder_ / "mosquitto.conf").string()},
        ChildProcess::Errors::Discarded);
    const bool up = Eventually([&] { return Accepts(port_) && Accepts(plainPort_); }, 30s);
    if (!up) throw std::runtime_error("the broker did not start: " + Log());
}

void Broker::Stop()
{
    if (!process_) return;
    // On SIGTERM Mosquitto shuts down in order and writes its persistence file, from which the
    // next Start() restores sessions and queued messages.
    process_->Signal(SIGTERM);
    process_.reset();
}

std::string Broker::Log() const { return ReadFileBytes((folder_ / "broker.log").string()); }

int PublishOnce(int port, const std::string& user, const std::string& topic, const std::string& payload, bool retain)
{
    const std::vector<int> reasons = PublishAll(port, user, topic, {payload}, retain);
    return reasons.empty() ? -1 : reasons.front();
}

std::vector<int> PublishAll(int port, const std::string& user, const std::string& topic,
                            const std::vector<std::string>& payloads, bool retain)
{
    // Handed to the callbacks as their user pointer. They run inside mosquitto_loop() on this
    // thread, so no lock is needed.
    struct TState {
        bool connected = false;
        std::map<int, int> reasons;  // by message id
    } state;
    mosquitto_lib_init();
    mosquitto* m = mosquitto_new(nullptr, true, &state);
    // Before MQTT 5 an acknowledgement carries no reason code, and a publish refused by the ACL
    // would look like an accepted one.
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (!user.empty()) mosquitto_username_pw_set(m, user.c_str(), Broker::kPassword);
    mosquitto_connect_v5_callback_set(m, [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
        static_cast<TState*>(self)->connected = rc == 0;
    });
    mosquitto_publish_v5_callback_set(m, [](mosquitto*, void* self, int mid, int reason, const mosquitto_property*) {
        static_cast<TState*>(self)->reasons[mid] = reason;
    });
    // One deadline for the whole batch, not for each message.
    const auto until = std::chrono::steady_clock::now() + 60s;
    std::vector<int> mids;
    if (mosquitto_connect(m, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS) {
        while (state.reasons.size() < payloads.size() && std::chrono::steady_clock::now() < until) {
            // Sending waits for the broker's acceptance, and the empty list of ids makes it happen
            // once.
            if (state.connected && mids.empty()) {
                for (const std::string& p : payloads) {
                    int mid = 0;
                    mosquitto_publish(m, &mid, topic.c_str(), static_cast<int>(p.size()), p.data(), 1, retain);
                    mids.push_back(mid);
                }
            }
            if (mosquitto_loop(m, 100, 1) != MOSQ_ERR_SUCCESS) break;
        }
        mosquitto_disconnect(m);
    }
    mosquitto_destroy(m);
    std::vector<int> reasons;
    if (state.reasons.size() < payloads.size()) return reasons;
    // Acknowledgements are stored by message id, so walking the ids in sending order gives
    // reasons.front() for the first payload, whatever order they came in. With three payloads and
    // two acknowledgements, the check above has already returned an empty list.
    for (const int mid : mids) reasons.push_back(state.reasons[mid]);
    return reasons;
}

Subscriber::Subscriber(int port, const std::string& filter, bool credentials, const std::string& id) : filter_(filter)
{
    mosquitto_lib_init();
    // Without an id the library makes one up, which it allows only with a clean session; a given
    // id asks for a lasting session.
    mosq_ = mosquitto_new(id.empty() ? nullptr : id.c_str(), id.empty(), this);
    if (credentials) mosquitto_username_pw_set(mosq_, Broker::kUser, Broker::kPassword);
    mosquitto_connect_callback_set(mosq_, OnConnect);
    mosquitto_subscribe_callback_set(mosq_, OnSubscribe);
    mosquitto_message_callback_set(mosq_, OnMessage);
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    mosquitto_connect_async(mosq_, "127.0.0.1", port, 30);
    // From here callbacks may run on the library's thread, so they are all set beforehand.
    mosquitto_loop_start(mosq_);
}

Subscriber::~Subscriber()
{
    // The order matters: disconnecting lets the thread's loop end, the unforced stop waits for
    // that, and only then may the client be freed.
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

void Subscriber::OnConnect(mosquitto* m, void* self, int rc)
{
    // Subscribing here rather than once in the constructor renews the subscription after each
    // reconnect.
    if (rc == 0) mosquitto_subscribe(m, nullptr, static_cast<Subscriber*>(self)->filter_.c_str(), 1);
}

void Subscriber::OnMessage(mosquitto*, void* self, const mosquitto_message* m)
{
    auto* me = static_cast<Subscriber*>(self);
    std::lock_guard<std::mutex> hold(me->lock_);
    Message got{m->topic, std::string(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen)),
                m->retain};
    // A broker that ended before our acknowledgement reached it delivers
    // the message again under its number: that is the broker's doing.
    if (m->qos > 0) {
        // Message 5 with payload "12" sent twice gives the same key and is kept once; the same
        // payload under number 6 is kept as a new message. QoS 0 messages carry no number, so they
        // skip this test.
        const std::string key = std::to_string(m->mid) + " " + got.topic + " " + got.payload;
        if (!me->numbered_.insert(key).second) return;
    }
    me->messages_.push_back(std::move(got));
}

std::vector<Subscriber::Message> Subscriber::Messages() const
{
    std::lock_guard<std::mutex> hold(lock_);
    // A copy, so the caller can read it unlocked while more messages arrive.
    return messages_;
}

std::vector<Subscriber::Message> Subscriber::On(const std::string& topic) const
{
    std::vector<Message> r;
    // Moving is harmless here, since it empties only the temporary copy. The topic must match
    // exactly; wildcards are not expanded.
    for (Message& m : Messages())
        if (m.topic == topic) r.push_back(std::move(m));
    return r;
}

bool Subscriber::WaitFor(const std::function<bool(const std::vector<Message>&)>& done) const
{
    // Each poll hands over a fresh snapshot with the lock already released, so the condition may
    // itself call On() or Messages().
    return Eventually([&] { return done(Messages()); });
}

void Subscriber::OnSubscribe(mosquitto*, void* self, int, int, const int*)
{
    // Set on the library's thread, hence atomic. It is not cleared when the connection drops, so
    // it tells of the first subscription, not of one renewed after a broker restart.
    static_cast<Subscriber*>(self)->listening_ = true;
}

bool Subscriber::WaitListening() const
{
    return Eventually([&] { return listening_.load(); });
}
