// Modbus TCP on the device's side: requests cut from the stream, replies
// under the request's transaction, faults as a master meets them.
#include "sim/Mbap.h"
#include "tests/sim/Hex.h"

#include <gtest/gtest.h>

using simtest::Bytes;
using simtest::Frame;

namespace {

TEST(MbapFramer, CutsRequestsWhereverTheSegmentsEnd)
{
    struct Row {
        const char* name;
        std::vector<std::string> segments;
        std::vector<std::pair<std::uint16_t, std::string>> requests;  // transaction, RTU frame without CRC
        std::size_t dropped;
    };
    // The length in the header counts the unit and the PDU: 00 06 covers 01 03 00 04 00 02. A
    // wrong protocol or length costs the bytes at hand, not the length announced. In the last row
    // the 8 bytes of the first segment go at once, without waiting for the other 4, and the next
    // segment is read from a new header.
    const Row rows[] = {
        {"whole", {"12 34 00 00 00 06 01 03 00 04 00 02"}, {{0x1234, "01 03 00 04 00 02"}}, 0},
        {"split in the header", {"12 34 00", "00 00 06 01 03 00 04 00 02"}, {{0x1234, "01 03 00 04 00 02"}}, 0},
        {"split in the PDU", {"12 34 00 00 00 06 01 03", "00 04 00 02"}, {{0x1234, "01 03 00 04 00 02"}}, 0},
        {"two in one segment",
         {"00 01 00 00 00 06 01 03 00 04 00 02 00 02 00 00 00 06 07 04 00 05 00 01"},
         {{1, "01 03 00 04 00 02"}, {2, "07 04 00 05 00 01"}},
         0},
        {"not Modbus TCP: protocol 1", {"00 01 00 01 00 06 01 03 00 04 00 02"}, {}, 12},
        {"a length no PDU has", {"00 01 00 00 00 01 01"}, {}, 7},
        {"back in step after garbage", {"00 01 00 01 00 06 01 03", "00 03 00 00 00 06 01 03 00 04 00 02"}, {{3, "01 03 00 04 00 02"}}, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::MbapFramer framer;
        std::vector<sim::MbapRequest> got;
        std::size_t droppedAll = 0;
        for (const auto& segment : row.segments) {
            std::size_t dropped = 0;
            for (auto& r : framer.Feed(Bytes(segment), dropped)) got.push_back(std::move(r));
            droppedAll += dropped;
        }
        ASSERT_EQ(got.size(), row.requests.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].transaction, row.requests[i].first);
            // The framer hands a request on as an RTU frame, so it has to append a CRC that was
            // not in the stream.
            EXPECT_EQ(got[i].frame, Frame(row.requests[i].second));
        }
        EXPECT_EQ(droppedAll, row.dropped);
    }
}

TEST(MbapReply, FaultsShowAsTheyCanWithoutACrc)
{
    const auto reply = Frame("01 03 04 00 00 30 39");
    struct Row {
        const char* name;
        sim::FaultKind fault;
        int param;
        std::vector<std::uint8_t> bytes;  // the slave's RTU outcome
        std::string wire;
    };
    auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(reply.begin(), reply.begin() + n); };
    auto badCrc = reply;
    // Bytes 7 and 8 are the CRC, the last of the nine. TCP carries no CRC, so inverting them would
    // leave no trace on the wire; the reply has its transaction inverted instead, 12 34 to ED CB.
    badCrc[7] ^= 0xFF;
    badCrc[8] ^= 0xFF;
    auto noisy = Bytes("AA BB");
    noisy.insert(noisy.end(), reply.begin(), reply.end());
    const Row rows[] = {
        {"none", sim::FaultKind::None, -1, reply, "12 34 00 00 00 07 01 03 04 00 00 30 39"},
        {"late: the same bytes", sim::FaultKind::Late, 50, reply, "12 34 00 00 00 07 01 03 04 00 00 30 39"},
        {"bad CRC: the transaction spoiled", sim::FaultKind::BadCrc, -1, badCrc, "ED CB 00 00 00 07 01 03 04 00 00 30 39"},
        {"short: announced whole, cut", sim::FaultKind::Short, 4, cut(4), "12 34 00 00 00 07 01 03 04 00"},
        {"noise before the header", sim::FaultKind::Noise, 2, noisy, "AA BB 12 34 00 00 00 07 01 03 04 00 00 30 39"},
        {"other address: another unit", sim::FaultKind::OtherAddress, 2, Frame("02 03 04 00 00 30 39"), "12 34 00 00 00 07 02 03 04 00 00 30 39"},
        {"exception", sim::FaultKind::Exception, 6, Frame("01 83 06"), "12 34 00 00 00 03 01 83 06"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::Outcome o;
        o.reply = true;
        o.bytes = row.bytes;
        o.fault = {row.fault, row.param};
        // A cut reply has to bring its size from before the cut, because the header still
        // announces it: 9 bytes less 2 of CRC give 00 07, though 4 bytes follow. With noise the
        // size includes the 2 extra bytes, which go out ahead of the header and are not in its
        // length: 11 - 2 - 2 is 7 again.
        o.fullSize = row.fault == sim::FaultKind::Short ? reply.size() : row.bytes.size();
        EXPECT_EQ(sim::MbapReply(0x1234, o), Bytes(row.wire));
    }
}

} // namespace
