// The frames, CRC and acceptance rules against the protocol's worked examples.
#include <gtest/gtest.h>

#include <string>

#include "link/Frames.h"
#include "tests/support/Bytes.h"

namespace {

// Decides which functions Hold runs a row through, and so what the row's other fields mean: the
// CRC alone, both ways of reading a count, both ways of building a write, or both checks of a
// write's confirmation.
enum class Kind { Crc, ReadReply, WriteRequest, WriteReply };

struct Example {
    const char* name;
    Kind kind;
    Bytes bytes;           // the frame, or the CRC's input
    std::int64_t number;   // CRC, count read, or value written
    bool accepted;         // replies only
};

const Bytes Digits {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
// Address 1, function 0x10, first register 4, two registers, four data bytes, then 0x00003039,
// which is 12345, and the CRC with its low byte first. It is both the frame a builder must produce
// and the request that write replies are matched against.
const Bytes WriteRequest12345 {0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x04, 0x00, 0x00, 0x30, 0x39, 0x26, 0x4E};

// Rows with a literal CRC do not lean on WithCrc. The rows named Taken pin down what is let
// through: a read reply may come from address 2, carry function 4 or state 6 data bytes, and a
// write reply may name another register or function. A write reply from address 2 is refused, and
// so is an exception to either request.
const Example Examples[] = {
    {"CrcOfNothing", Kind::Crc, {}, 0xFFFF, false},
    {"CrcCheckValue", Kind::Crc, Digits, 0x4B37, false},
    {"CrcOfReadRequestHead", Kind::Crc, {0x01, 0x03, 0x00, 0x04, 0x00, 0x02}, 0xCA85, false},
    {"CrcOfWholeValidFrameIsZero", Kind::Crc, {0x01, 0x03, 0x00, 0x04, 0x00, 0x02, 0x85, 0xCA}, 0, false},

    {"Read12345", Kind::ReadReply, {0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39, 0x2E, 0x21}, 12345, true},
    {"ReadRegister4IsHighWord", Kind::ReadReply, {0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x00, 0xAB, 0xF3}, 65536, true},
    {"ReadMinusOne", Kind::ReadReply, {0x01, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0xA7}, -1, true},
    {"ReadDataByteAltered", Kind::ReadReply, {0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x38, 0x2E, 0x21}, 0, false},
    {"ReadCrcAltered", Kind::ReadReply, {0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39, 0x2E, 0x20}, 0, false},
    {"ReadExceptionReply", Kind::ReadReply, {0x01, 0x83, 0x02, 0xC0, 0xF1}, 0, false},
    {"ReadShort", Kind::ReadReply, {0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39, 0x2E}, 0, false},
    {"ReadNothing", Kind::ReadReply, {}, 0, false},
    {"ReadFromAddress2Taken", Kind::ReadReply, WithCrc({0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x07}), 7, true},
    {"ReadFunction4Taken", Kind::ReadReply, WithCrc({0x01, 0x04, 0x04, 0x00, 0x00, 0x00, 0x08}), 8, true},
    {"ReadOtherByteCountTaken", Kind::ReadReply, WithCrc({0x01, 0x03, 0x06, 0x80, 0x00, 0x00, 0x00}), INT32_MIN, true},

    {"Write12345", Kind::WriteRequest, WriteRequest12345, 12345, false},
    {"WriteMinusOne", Kind::WriteRequest,
     {0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xF3, 0xC8}, -1, false},
    {"WriteHighWordFirst", Kind::WriteRequest, WithCrc({0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x00}),
     65536, false},

    {"WriteConfirmed", Kind::WriteReply, {0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x00, 0x09}, 0, true},
    {"WriteReplyFromAddress2", Kind::WriteReply, {0x02, 0x10, 0x00, 0x04, 0x00, 0x02, 0x00, 0x3A}, 0, false},
    {"WriteReplyOtherRegisterTaken", Kind::WriteReply, WithCrc({0x01, 0x10, 0x00, 0x05, 0x00, 0x02}), 0, true},
    {"WriteReplyOtherFunctionTaken", Kind::WriteReply, WithCrc({0x01, 0x06, 0x00, 0x04, 0x00, 0x02}), 0, true},
    {"WriteReplyBadCrc", Kind::WriteReply, {0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x00, 0x08}, 0, false},
    {"WriteExceptionReply", Kind::WriteReply, WithCrc({0x01, 0x90, 0x02}), 0, false},
    {"WriteReplyTooLong", Kind::WriteReply, WithCrc({0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x00}), 0, false},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Example;
// a failure then shows the row's name rather than a dump of its bytes.
void PrintTo(const Example& e, std::ostream* out) { *out << e.name; }

class FrameExamples : public testing::TestWithParam<Example> {};

// Each example holds for the free functions and, unchanged, for the frames
// built from a settings file without device keys.
TEST_P(FrameExamples, Hold)
{
    const Example& e = GetParam();
    const CounterFrames usual;
    switch (e.kind) {
    case Kind::Crc:
        EXPECT_EQ(Crc16(e.bytes.data(), e.bytes.size()), e.number);
        break;
    case Kind::ReadReply: {
        // No row expects 424242, so finding it afterwards proves that a refused reply wrote
        // nothing.
        std::int32_t count = 424242;
        EXPECT_EQ(AcceptReadReply(e.bytes.data(), e.bytes.size(), count), e.accepted);
        EXPECT_EQ(count, e.accepted ? e.number : 424242) << "a refused reply leaves the count alone";
        // An accepted reply has just overwritten the count, so it is set back before the second
        // function is judged; otherwise the first result could pass for the second.
        count = 424242;
        EXPECT_EQ(usual.AcceptRead(e.bytes.data(), e.bytes.size(), count), e.accepted);
        EXPECT_EQ(count, e.accepted ? e.number : 424242);
        break;
    }
    case Kind::WriteRequest:
        for (const bool built : {false, true}) {
            // One byte longer than the frame. The spare byte holds 0xEE rather than 0, so that a
            // builder writing even a zero past the end is noticed.
            std::uint8_t frame[WriteRequestSize + 1] = {};
            frame[WriteRequestSize] = 0xEE;
            if (built)
                usual.BuildWrite(static_cast<std::int32_t>(e.number), frame);
            else
                BuildWriteRequest(static_cast<std::int32_t>(e.number), frame);
            EXPECT_EQ(Bytes(frame, frame + WriteRequestSize), e.bytes);
            EXPECT_EQ(frame[WriteRequestSize], 0xEE) << "wrote past the 13 bytes";
        }
        break;
    case Kind::WriteReply:
        // The last argument is the request being confirmed. Its address 1 is why the row from
        // address 2 fails although its CRC is right.
        EXPECT_EQ(AcceptWriteReply(e.bytes.data(), e.bytes.size(), WriteRequest12345.data()), e.accepted);
        EXPECT_EQ(usual.AcceptWrite(e.bytes.data(), e.bytes.size(), WriteRequest12345.data()), e.accepted);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Protocol, FrameExamples, testing::ValuesIn(Examples),
                         [](const testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

TEST(Frames, ConstantRequestsCarryTheirOwnCrc)
{
    // A CRC run over a frame together with its own CRC, low byte first, comes out as 0, so one
    // call checks the constant's last two bytes.
    EXPECT_EQ(Crc16(ReadRequest, ReadRequestSize), 0);
    const CounterFrames usual;
    EXPECT_EQ(Bytes(usual.ReadFrame(), usual.ReadFrame() + ReadRequestSize), Bytes(ReadRequest, ReadRequest + ReadRequestSize));
    EXPECT_EQ(Bytes(WriteHeader, WriteHeader + WriteHeaderSize), Bytes(WriteRequest12345.begin(), WriteRequest12345.begin() + 7));
}

TEST(Frames, AnySingleDataByteAlteredIsRefused)
{
    const Bytes valid[] = {{0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39, 0x2E, 0x21},
                           {0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x00, 0xAB, 0xF3},
                           {0x01, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0xA7}};
    for (const Bytes& reply : valid) {
        for (std::size_t at = 3; at <= 6; ++at) {
            for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
                Bytes altered = reply;
                // XOR with a non-zero value cannot leave the byte as it was. For example 0x39 at
                // offset 6 becomes 0x38 with 0x01, and the CRC 2E 21 no longer fits.
                altered[at] ^= flip;
                std::int32_t count = 0;
                EXPECT_FALSE(AcceptReadReply(altered.data(), altered.size(), count)) << "byte " << at;
            }
        }
    }
}

// Replies to devices other than the usual one: any other address takes
// only its own replies; the words come in the device's order.
struct MappedRow {
    const char* name;
    CounterMap map;
    Bytes reply;
    bool accepted;
    std::int32_t count;  // when accepted
};

void PrintTo(const MappedRow& row, std::ostream* out) { *out << row.name; }

class MappedReplies : public testing::TestWithParam<MappedRow> {};

TEST_P(MappedReplies, AreTakenFromTheirOwnAddressInTheirOwnOrder)
{
    const MappedRow& row = GetParam();
    std::int32_t count = 424242;
    EXPECT_EQ(CounterFrames(row.map).AcceptRead(row.reply.data(), row.reply.size(), count), row.accepted);
    EXPECT_EQ(count, row.accepted ? row.count : 424242);
}

// The fields are address, first register, read function and word order. Data 00 01 00 02 means
// 0x00010002 with the high word first and 0x00020001 with the low word first.
constexpr CounterMap Address5 {5, 4, 3, WordOrder::HighFirst};
// Keeps address 1, so a reply from address 2 is still taken: the word order has no say in which
// addresses are accepted.
constexpr CounterMap LowFirst {1, 4, 3, WordOrder::LowFirst};
constexpr CounterMap Input200 {200, 30000, 4, WordOrder::LowFirst};

// The rows for address 5 differ only in the sender and the CRC that follows from it, so the
// refusals of 1 and 6 can come from nothing else. In LowFirstMinusTwo the words FFFE and FFFF join
// as 0xFFFFFFFE, which is -2.
INSTANTIATE_TEST_SUITE_P(
    Devices, MappedReplies,
    testing::Values(MappedRow {"Address5FromItself", Address5, WithCrc({0x05, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}), true, 0x00010002},
                    MappedRow {"Address5FromAddress1", Address5, WithCrc({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}), false, 0},
                    MappedRow {"Address5FromAddress6", Address5, WithCrc({0x06, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}), false, 0},
                    MappedRow {"LowFirst", LowFirst, WithCrc({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}), true, 0x00020001},
                    MappedRow {"LowFirstMinusTwo", LowFirst, WithCrc({0x01, 0x03, 0x04, 0xFF, 0xFE, 0xFF, 0xFF}), true, -2},
                    MappedRow {"LowFirstFromAddress2StillTakenAtAddress1", LowFirst,
                               WithCrc({0x02, 0x03, 0x04, 0x00, 0x07, 0x00, 0x00}), true, 7},
                    MappedRow {"InputRegistersOfAddress200", Input200, WithCrc({0xC8, 0x04, 0x04, 0x30, 0x39, 0x00, 0x00}), true, 12345},
                    MappedRow {"InputRegistersBadCrc", Input200, {0xC8, 0x04, 0x04, 0x30, 0x39, 0x00, 0x00, 0x00, 0x00}, false, 0}),
    [](const testing::TestParamInfo<MappedRow>& info) { return std::string(info.param.name); });

TEST(Frames, OtherDevicesGetTheirOwnRequests)
{
    const CounterFrames input(Input200);
    // Address 200 is 0xC8 and register 30000 is 0x7530, sent high byte first; the word order
    // touches only the count, not the request's own fields.
    EXPECT_EQ(Bytes(input.ReadFrame(), input.ReadFrame() + ReadRequestSize), WithCrc({0xC8, 0x04, 0x75, 0x30, 0x00, 0x02}));
    EXPECT_FALSE(input.Writable());
    const CounterFrames low(LowFirst);
    std::uint8_t frame[WriteRequestSize] = {};
    low.BuildWrite(0x00020001, frame);
    EXPECT_EQ(Bytes(frame, frame + WriteRequestSize),
              WithCrc({0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02}));
    EXPECT_TRUE(low.Writable());
}

// Why a reply was not taken, as the fault line counts it.
struct FaultRow {
    const char* name;
    Bytes reply;
    // Length of a whole reply to the request sent; anything shorter is a fault of its own, unless
    // it is a valid exception, which has five bytes.
    std::size_t expected;
    ReplyFault fault;
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }

class ReplyFaults : public testing::TestWithParam<FaultRow> {};

TEST_P(ReplyFaults, AreToldApart)
{
    const FaultRow& row = GetParam();
    EXPECT_EQ(ClassifyReply(row.reply.data(), row.reply.size(), row.expected, 5), row.fault);
}

// The rows also fix which reason wins. An exception frame of five bytes counts as Exception only
// with a good CRC and from address 5: from address 6 it is OtherAddress, and with a bad CRC it is
// just a reply shorter than expected.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyFaults,
    testing::Values(FaultRow {"Nothing", {}, ReadReplySize, ReplyFault::NoReply},
                    FaultRow {"Exception", WithCrc({0x05, 0x83, 0x02}), ReadReplySize, ReplyFault::Exception},
                    FaultRow {"ExceptionToAWrite", WithCrc({0x05, 0x90, 0x06}), WriteReplySize, ReplyFault::Exception},
                    FaultRow {"ExceptionOfAnotherAddress", WithCrc({0x06, 0x83, 0x02}), ReadReplySize, ReplyFault::OtherAddress},
                    FaultRow {"ExceptionWithABadCrc", {0x05, 0x83, 0x02, 0x00, 0x00}, ReadReplySize, ReplyFault::Short},
                    FaultRow {"Short", {0x05, 0x03, 0x04, 0x00}, ReadReplySize, ReplyFault::Short},
                    FaultRow {"BadCrc", {0x05, 0x03, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, ReadReplySize, ReplyFault::BadCrc},
                    FaultRow {"OtherAddress", WithCrc({0x06, 0x03, 0x04, 0x00, 0x00, 0x00, 0x01}), ReadReplySize,
                              ReplyFault::OtherAddress},
                    FaultRow {"WriteReplyOfAnotherAddress", WithCrc({0x01, 0x10, 0x00, 0x04, 0x00, 0x02}), WriteReplySize,
                              ReplyFault::OtherAddress},
                    FaultRow {"Whole", WithCrc({0x05, 0x03, 0x04, 0x00, 0x00, 0x00, 0x01}), ReadReplySize, ReplyFault::None}),
    [](const testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

} // namespace
