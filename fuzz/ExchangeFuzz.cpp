// The link's reply handling fed arbitrary bytes through a port that answers
// every request with the next slice of the input. A count is published only
// from a nine-byte reply with a valid CRC, and a correction is dropped only
// on an eight-byte reply from its address with a valid CRC, on the
// device's final "no" (an exception to the write, neither busy nor
// acknowledge), or on a read of a count that has reached its value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "link/Frames.h"
#include "link/Modbus.h"
#include "tests/support/FakePort.h"
#include "tests/support/PublishedCount.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    EnsureCountLock();
    SetPublishedCount(0);

    TModbus link;
    auto owned = std::make_unique<FakePort>();
    FakePort& port = *owned;
    link.PortHandle = std::move(owned);
    link.PollInterval = 0;
    link.Log = [](const std::string&) {};  // a fault line per input says nothing here
    // The first input byte of each slice says how long the reply is.
    std::size_t pos = 0;
    port.Device = [&](const Bytes&) {
        if (pos >= size) return;
        const std::size_t len = std::min<std::size_t>(data[pos] % 16, size - pos - 1);
        port.Input.insert(port.Input.end(), data + pos + 1, data + pos + 1 + len);
        pos += 1 + len;
    };

    int cycles = 0;
    std::int32_t asked = 0;
    while (pos < size && cycles++ < 64) {
        // Now and then the operator corrects the count.
        if (cycles % 5 == 0) link.RequestCountWrite(asked = cycles * 1000);
        const bool writing = link.WritePending.load() != 0;
        const std::int32_t before = PublishedCount();
        std::uint8_t frame[WriteRequestSize];
        std::copy_n(link.WriteFrame, WriteRequestSize, frame);
        link.Cycle();
        if (port.Sent.empty()) std::abort(); // every cycle sends a request
        const Bytes& sent = port.Sent.back();
        const std::int32_t after = PublishedCount();
        const bool dropped = writing && link.WritePending.load() == 0;
        if (sent.size() == WriteRequestSize) {
            if (!writing) std::abort(); // a write only for a correction asked for
            if (after != before) std::abort(); // a write never publishes a count
            const bool confirmed = AcceptWriteReply(link.ReplyBuffer, WriteReplySize, frame);
            const std::uint8_t* r = link.ReplyBuffer;
            const bool refused = Crc16(r, ExceptionReplySize) == 0 && r[0] == 0x01 && r[1] == 0x90 && r[2] != 5 &&
                                 r[2] != 6;
            if (dropped && !confirmed && !refused) std::abort();
        } else {
            if (sent.size() != ReadRequestSize) std::abort();
            std::int32_t count = 0;
            const bool valid = AcceptReadReply(link.ReplyBuffer, ReadReplySize, count);
            if (link.LinkOk.load() == 1 && after != count) std::abort();
            if (link.LinkOk.load() == 1 && !valid) std::abort();
            if (link.LinkOk.load() == 0 && after != before) std::abort();
            if (dropped && (link.LinkOk.load() != 1 || after < asked)) std::abort(); // only a read that shows it took
        }
    }
    return 0;
}
