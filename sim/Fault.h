#pragma once
// Misbehaviour on demand: what the device does wrong to a reply, and on
// which requests.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class FaultKind {
    None,
    Silent,       // no reply (the request is still carried out)
    Late,         // reply after `param` milliseconds
    BadCrc,       // reply with its CRC inverted
    Short,        // only the first `param` bytes of the reply
    Noise,        // `param` random bytes before the reply
    OtherAddress, // reply from address `param`, with a valid CRC
    Exception,    // refuse the request with exception code `param`
};

struct Fault {
    FaultKind kind = FaultKind::None;
    int param = -1; // -1: not given; drawn at random (or the default) each time

    bool operator==(const Fault&) const = default;
};

// "none", "silent", "late:MS", "bad-crc", "short[:N]", "noise[:N]",
// "other-address[:A]", "exception[:CODE]"; "late" and "noise" may also come
// without their number.
std::optional<Fault> ParseFault(std::string_view text);
std::string FaultName(const Fault& fault);

// A comma-separated list of faults, none of them "none".
std::optional<std::vector<Fault>> ParseFaultList(std::string_view text);

// Decides the fault for each request that gets a reply.
//
// Mode Off: never. Mode Fixed: the one fault, on a fraction `rate` of the
// requests (all of them at rate 1). Mode Random: on a fraction `rate`, a
// fault picked from `choices`. Parameters not given are drawn: late 1 to
// 300 ms, noise 1 to 8 bytes, short 1 byte to all but the last.
class FaultPlan {
public:
    enum class Mode { Off, Fixed, Random };

    explicit FaultPlan(std::uint64_t seed);

    void SetOff();
    void SetFixed(Fault fault); // kind None is SetOff
    void SetRandom();
    // Probability in [0, 1]; false if out of range. Turning a rate on while
    // the plan is off chooses Random.
    bool SetRate(double rate);
    void SetChoices(std::vector<Fault> choices); // empty: all kinds

    Mode GetMode() const { return mode_; }
    double Rate() const { return rate_; }
    const Fault& Fixed() const { return fixed_; }
    const std::vector<Fault>& Choices() const { return choices_; }

    // The fault for the next request whose reply is `replyLength` bytes,
    // every parameter filled in; kind None for no fault.
    Fault Draw(std::size_t replyLength);

    // Random bytes for the Noise fault.
    std::vector<std::uint8_t> NoiseBytes(std::size_t count);

    // The address an OtherAddress fault without one answers from.
    static std::uint8_t OtherThan(std::uint8_t address);

private:
    double Uniform();                      // [0, 1)
    std::uint64_t Below(std::uint64_t n); // [0, n)
    Fault Resolve(Fault fault, std::size_t replyLength);

    std::mt19937_64 rng_;
    Mode mode_ = Mode::Off;
    Fault fixed_;
    double rate_ = 1.0;
    std::vector<Fault> choices_;
};

} // namespace sim
