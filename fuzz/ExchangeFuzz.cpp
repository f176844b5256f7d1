// The link's reply handling fed arbitrary bytes through a port that answers
// every request with the next slice of the input. A count is published only
// from a nine-byte reply with a valid CRC, and a correction is dropped only
// on an eight-byte reply from its address with a valid CRC.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "link/Frames.h"
#include "link/Modbus.h"

namespace {

class ScriptedPort : public serial::SerialPort {
public:
    ScriptedPort(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t Read(std::uint8_t* out, std::size_t count) override
    {
        const std::size_t n = std::min(count, waiting_.size());
        std::copy_n(waiting_.begin(), n, out);
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    std::size_t Write(const std::uint8_t* frame, std::size_t count) override
    {
        lastRequest_.assign(frame, frame + count);
        // The first input byte of each slice says how long the reply is.
        if (pos_ < size_) {
            const std::size_t len = std::min<std::size_t>(data_[pos_] % 16, size_ - pos_ - 1);
            waiting_.insert(waiting_.end(), data_ + pos_ + 1, data_ + pos_ + 1 + len);
            pos_ += 1 + len;
        }
        return count;
    }
    void DiscardInput() override { waiting_.clear(); }

    bool Done() const { return pos_ >= size_; }
    const std::vector<std::uint8_t>& Waiting() const { return waiting_; }
    const std::vector<std::uint8_t>& LastRequest() const { return lastRequest_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::vector<std::uint8_t> waiting_;
    std::vector<std::uint8_t> lastRequest_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::mutex lock;
    CountLock = &lock;
    SharedCount = 0;

    TModbus link;
    auto owned = std::make_unique<ScriptedPort>(data, size);
    ScriptedPort* port = owned.get();
    link.PortHandle = std::move(owned);
    link.PollInterval = 0;

    int cycles = 0;
    while (!port->Done() && cycles++ < 64) {
        // Now and then the operator corrects the count.
        if (cycles % 5 == 0) link.RequestCountWrite(cycles * 1000);
        const bool writing = link.WritePending.load() != 0;
        const std::int32_t before = SharedCount;
        std::uint8_t frame[WriteRequestSize];
        std::copy_n(link.WriteFrame, WriteRequestSize, frame);
        link.Cycle();
        const std::vector<std::uint8_t>& sent = port->LastRequest();
        if (writing) {
            if (sent.size() != WriteRequestSize) std::abort();
            if (SharedCount != before) std::abort(); // a write never publishes a count
            const bool confirmed = AcceptWriteReply(link.ReplyBuffer, WriteReplySize, frame);
            if (link.WritePending.load() == 0 && !confirmed) std::abort();
        } else {
            if (sent.size() != ReadRequestSize) std::abort();
            std::int32_t count = 0;
            const bool valid = AcceptReadReply(link.ReplyBuffer, ReadReplySize, count);
            if (link.LinkOk.load() == 1 && SharedCount != count) std::abort();
            if (link.LinkOk.load() == 1 && !valid) std::abort();
            if (link.LinkOk.load() == 0 && SharedCount != before) std::abort();
        }
    }
    return 0;
}
