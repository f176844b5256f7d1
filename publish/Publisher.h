#pragma once
// The board as an MQTT publisher, on a thread of its own (libmosquitto). The
// user-interface thread only leaves the latest state, the pieces made and
// the corrections under a short lock and wakes the thread; it never waits
// for the network.
//   <Topic>/state       retained, QoS 1: the values shown, on change
//                       (at most one message a quarter second), once a
//                       minute, and at once on every connection
//   <Topic>/count       QoS 1: the pieces made since the last one; pieces
//                       not acknowledged before the connection dropped go
//                       again, summed, in the next connection
//   <Topic>/correction  QoS 1: a correction or device reset, old and new
//   <Topic>/online      retained: "true" on connect, "false" as the last
//                       will and on a clean end
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "publish/Feed.h"
#include "publish/Settings.h"

namespace publish {

class TPublisher : public TSink {
public:
    using TClock = std::function<TTime()>;

    static constexpr std::chrono::milliseconds kGap{250};    // between two messages of a topic
    static constexpr std::chrono::seconds kRefresh{60};      // the state at least this often
    static constexpr std::chrono::seconds kLongestPause{60}; // between two tries to connect
    static constexpr std::size_t kMostCorrections = 64;      // waiting; older ones are merged

    // Starts the thread; it connects, and reconnects after a growing pause.
    // `password` is used only when the settings name a user.
    TPublisher(TPublishSettings settings, std::string password, TReport report, TClock clock = {});
    // Sends what waits and "false" on <Topic>/online, and disconnects; waits
    // for the broker a few seconds at most.
    ~TPublisher() override;
    TPublisher(const TPublisher&) = delete;
    TPublisher& operator=(const TPublisher&) = delete;

    void StateChanged(const TShown&, TTime) override;
    void Produced(std::int64_t pieces, const TShown&, TTime) override;
    void Corrected(const TCorrection&, const TShown&, TTime) override;

    struct TStatus {
        bool connected = false;
        int attempts = 0;               // connections tried
        std::int64_t unsent = 0;        // pieces not yet acknowledged by the broker
        std::size_t corrections = 0;    // corrections waiting
    };
    TStatus Status() const;

private:
    struct TImpl;  // shared with the thread, which may outlive this object
    std::shared_ptr<TImpl> impl_;
    std::thread thread_;
};

// The messages' bodies.
std::string StateJson(const TShown& shown, TTime now);
std::string CountJson(std::int64_t pieces, TTime at);
std::string CorrectionJson(const TCorrection& c, TTime at);

} // namespace publish
