/*
 * Cuts Modbus TCP frames out of a byte stream and rewrites them as RTU frames, then turns the
 * slave's RTU outcome back into a Modbus TCP reply. Feed holds the unfinished tail between calls,
 * so a request may come in pieces or several at once. MbapReply keeps no state: the caller hands
 * back the transaction that came with the request.
 */
#include "sim/Mbap.h"

#include "sim/Crc.h"

namespace sim {

namespace {

constexpr std::size_t kHeader = 7;
constexpr std::size_t kMaxPdu = 253;

void PutHeader(std::vector<std::uint8_t>& out, std::uint16_t transaction, std::size_t length, std::uint8_t unit)
{
    out.push_back(static_cast<std::uint8_t>(transaction >> 8));
    out.push_back(static_cast<std::uint8_t>(transaction));
    out.push_back(0);
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(unit);
}

} // namespace

std::vector<MbapRequest> MbapFramer::Feed(std::span<const std::uint8_t> bytes, std::size_t& dropped)
{
    dropped = 0;
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    std::vector<MbapRequest> requests;
    std::size_t at = 0;
    while (held_.size() - at >= kHeader) {
        const std::uint8_t* h = held_.data() + at;
        const std::size_t protocol = (h[2] << 8) | h[3];
        const std::size_t length = (h[4] << 8) | h[5];
        // The length counts the unit and the PDU, so it runs from 2 (unit and function) to 254.
        if (protocol != 0 || length < 2 || length > kMaxPdu + 1) {
            dropped = held_.size();
            held_.clear();
            return requests;
        }
        // Six bytes precede what the length counts: a length of 6 needs 12 bytes held, and less
        // waits for the next call.
        if (held_.size() - at < 6 + length) break;
        MbapRequest r;
        r.transaction = static_cast<std::uint16_t>((h[0] << 8) | h[1]);
        r.frame.assign(h + 6, h + 6 + length);  // unit and PDU
        AppendCrc(r.frame);
        requests.push_back(std::move(r));
        at += 6 + length;
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at));
    return requests;
}

std::vector<std::uint8_t> MbapReply(std::uint16_t transaction, const Outcome& outcome)
{
    std::vector<std::uint8_t> out;
    std::span<const std::uint8_t> rtu(outcome.bytes);
    switch (outcome.fault.kind) {
    case FaultKind::Noise: {
        const auto noise = static_cast<std::size_t>(outcome.fault.param);
        out.assign(rtu.begin(), rtu.begin() + static_cast<std::ptrdiff_t>(noise));
        rtu = rtu.subspan(noise);
        break;
    }
    case FaultKind::Short:
        // Announced whole (unit and PDU of the reply before the cut), sent cut.
        if (rtu.empty()) return out;
        PutHeader(out, transaction, outcome.fullSize - 2, rtu[0]);
        out.insert(out.end(), rtu.begin() + 1, rtu.end());
        return out;
    case FaultKind::BadCrc:
        transaction ^= 0xFFFF;
        break;
    default:
        break;
    }
    // Unit, function and two CRC bytes are the least a reply has; this also keeps the subtraction
    // below from wrapping.
    if (rtu.size() < 4) return out;
    PutHeader(out, transaction, rtu.size() - 2, rtu[0]);
    out.insert(out.end(), rtu.begin() + 1, rtu.end() - 2);
    return out;
}

} // namespace sim
