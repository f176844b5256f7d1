/*
 * Parses fault names and decides, request by request, which fault a reply gets. Draw works in
 * steps: mode and rate decide whether there is a fault, the fixed fault or the choices decide
 * which, and Resolve draws a parameter that was not given. One seeded generator serves all of this
 * and the noise bytes, so a seed repeats a run only when the same calls come in the same order.
 */
#include "sim/Fault.h"

#include <charconv>

namespace sim {

namespace {

struct KindInfo {
    FaultKind kind;
    std::string_view name;
    int minParam;
    int maxParam; // 0: takes no parameter
};

// None is left out on purpose: Find then returns null for it, and a random pick from this table is
// never "no fault".
constexpr KindInfo kKinds[] = {
    {FaultKind::Silent, "silent", 0, 0},
    {FaultKind::Late, "late", 0, 600000},
    {FaultKind::BadCrc, "bad-crc", 0, 0},
    {FaultKind::Short, "short", 1, 255},
    {FaultKind::Noise, "noise", 1, 256},
    {FaultKind::OtherAddress, "other-address", 0, 255},
    {FaultKind::Exception, "exception", 1, 255},
};

const KindInfo* Find(FaultKind kind)
{
    for (const auto& k : kKinds) {
        if (k.kind == kind) return &k;
    }
    return nullptr;
}

} // namespace

std::optional<Fault> ParseFault(std::string_view text)
{
    if (text == "none") return Fault{};
    const auto colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    for (const auto& k : kKinds) {
        if (k.name != name) continue;
        if (colon == std::string_view::npos) return Fault{k.kind, -1};
        if (k.maxParam == 0) return std::nullopt;
        const std::string_view digits = text.substr(colon + 1);
        int value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The number must fill the rest of the text: "5x" stops early, and a value too big for int
        // sets `ec`. A negative one parses but fails the range below, so -1 keeps meaning "not
        // given".
        if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
        if (value < k.minParam || value > k.maxParam) return std::nullopt;
        return Fault{k.kind, value};
    }
    return std::nullopt;
}

std::string FaultName(const Fault& fault)
{
    const KindInfo* k = Find(fault.kind);
    if (!k) return "none";
    std::string name(k->name);
    if (fault.param >= 0 && k->maxParam > 0) name += ":" + std::to_string(fault.param);
    return name;
}

std::optional<std::vector<Fault>> ParseFaultList(std::string_view text)
{
    std::vector<Fault> faults;
    while (true) {
        const auto comma = text.find(',');
        const auto fault = ParseFault(text.substr(0, comma));
        // An empty piece matches no kind, so "late,,noise" and a trailing comma fail the whole
        // list.
        if (!fault || fault->kind == FaultKind::None) return std::nullopt;
        faults.push_back(*fault);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return faults;
}

FaultPlan::FaultPlan(std::uint64_t seed)
    : rng_(seed)
{
}

void FaultPlan::SetOff()
{
    mode_ = Mode::Off;
    fixed_ = Fault{};
    // Back to 1 so that a fault fixed later hits all requests, not the fraction of an earlier
    // plan.
    rate_ = 1.0;
}

void FaultPlan::SetFixed(Fault fault)
{
    if (fault.kind == FaultKind::None) {
        SetOff();
        return;
    }
    mode_ = Mode::Fixed;
    fixed_ = fault;
}

void FaultPlan::SetRandom()
{
    mode_ = Mode::Random;
    fixed_ = Fault{};
}

bool FaultPlan::SetRate(double rate)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(rate >= 0.0 && rate <= 1.0)) return false;
    rate_ = rate;
    if (mode_ == Mode::Off && rate > 0) mode_ = Mode::Random;
    return true;
}

void FaultPlan::SetChoices(std::vector<Fault> choices)
{
    choices_ = std::move(choices);
}

double FaultPlan::Uniform()
{
    // 53 random bits: the same sequence for a seed on every platform.
    return static_cast<double>(rng_() >> 11) * 0x1.0p-53;
}

std::uint64_t FaultPlan::Below(std::uint64_t n)
{
    // With n of 0 or 1 the generator does not advance, and the division by zero is avoided.
    return n <= 1 ? 0 : rng_() % n;
}

Fault FaultPlan::Draw(std::size_t replyLength)
{
    if (mode_ == Mode::Off) return Fault{};
    // At rate 1 no number is drawn; at rate 0 the test never passes, as Uniform can return 0 but
    // nothing lower.
    if (rate_ < 1.0 && !(Uniform() < rate_)) return Fault{};
    if (mode_ == Mode::Fixed) return Resolve(fixed_, replyLength);
    if (choices_.empty()) {
        const auto& k = kKinds[Below(std::size(kKinds))];
        return Resolve(Fault{k.kind, -1}, replyLength);
    }
    return Resolve(choices_[Below(choices_.size())], replyLength);
}

Fault FaultPlan::Resolve(Fault fault, std::size_t replyLength)
{
    if (fault.param >= 0) return fault;
    switch (fault.kind) {
    case FaultKind::Late:
        fault.param = 1 + static_cast<int>(Below(300));
        break;
    case FaultKind::Noise:
        fault.param = 1 + static_cast<int>(Below(8));
        break;
    case FaultKind::Short:
        // For a reply of 8 bytes Below(7) gives 0 to 6, so 1 to 7 bytes are sent; replies of 2
        // bytes or fewer get 1.
        fault.param = 1 + static_cast<int>(Below(replyLength > 2 ? replyLength - 1 : 1));
        break;
    case FaultKind::Exception:
        fault.param = 0x06; // server busy: the request was not carried out
        break;
    default:
        break; // OtherAddress: the device fills in an address of its own
    }
    return fault;
}

std::vector<std::uint8_t> FaultPlan::NoiseBytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng_() & 0xFF);
    return bytes;
}

std::uint8_t FaultPlan::OtherThan(std::uint8_t address)
{
    // Stays within 1 to 247 and always differs from the input: 17 gives 18, and 247 wraps to 1.
    return static_cast<std::uint8_t>(address % 247 + 1);
}

} // namespace sim
