// The link's reply handling fed arbitrary bytes through a port that answers
// every request with the next slice of the input. A count is published only
// from a nine-byte reply with a valid CRC, and a correction is dropped only
// on an eight-byte reply from its address with a valid CRC.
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
    while (pos < size && cycles++ < 64) {
        // Now and then the operator corrects the count.
        if (cycles % 5 == 0) link.RequestCountWrite(cycles * 1000);
        const bool writing = link.WritePending.load() != 0;
        const std::int32_t before = PublishedCount();
        std::uint8_t frame[WriteRequestSize];
        std::copy_n(link.WriteFrame, WriteRequestSize, frame);
        link.Cycle();
        if (port.Sent.empty()) std::abort(); // every cycle sends a request
        const Bytes& sent = port.Sent.back();
        const std::int32_t after = PublishedCount();
        if (writing) {
            if (sent.size() != WriteRequestSize) std::abort();
            if (after != before) std::abort(); // a write never publishes a count
            const bool confirmed = AcceptWriteReply(link.ReplyBuffer, WriteReplySize, frame);
            if (link.WritePending.load() == 0 && !confirmed) std::abort();
        } else {
            if (sent.size() != ReadRequestSize) std::abort();
            std::int32_t count = 0;
            const bool valid = AcceptReadReply(link.ReplyBuffer, ReadReplySize, count);
            if (link.LinkOk.load() == 1 && after != count) std::abort();
            if (link.LinkOk.load() == 1 && !valid) std::abort();
            if (link.LinkOk.load() == 0 && after != before) std::abort();
        }
    }
    return 0;
}
