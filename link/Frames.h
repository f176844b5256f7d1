#pragma once
// Modbus RTU frames the board exchanges with the counting device and the
// rules by which it accepts a reply. The constants and free functions are
// those of the board's usual device (slave 1, holding registers 4 and 5);
// CounterFrames builds the same for any device the settings describe.
// Registers and data go most significant byte first, the CRC low byte first.
#include <cstddef>
#include <cstdint>

// CRC-16/MODBUS: start 0xFFFF, reflected polynomial 0xA001, no final XOR.
// A frame with its own CRC appended gives 0.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t length);

inline constexpr std::size_t ReadRequestSize = 8;
inline constexpr std::size_t ReadReplySize = 9;
inline constexpr std::size_t WriteHeaderSize = 7;
inline constexpr std::size_t WriteRequestSize = 13;
inline constexpr std::size_t WriteReplySize = 8;
inline constexpr std::size_t ExceptionReplySize = 5;

// Read Holding Registers 4 and 5 of slave 1, sent as stored.
inline constexpr std::uint8_t ReadRequest[ReadRequestSize] = {0x01, 0x03, 0x00, 0x04, 0x00, 0x02, 0x85, 0xCA};
// Write Multiple Registers 4 and 5 of slave 1, four data bytes follow.
inline constexpr std::uint8_t WriteHeader[WriteHeaderSize] = {0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x04};

// Fills frame[0..12] with the write request that sets the count to `value`.
void BuildWriteRequest(std::int32_t value, std::uint8_t* frame);

// A read reply counts when exactly nine bytes came and their CRC holds;
// address, function and byte count are deliberately not looked at.
// On success `count` is bytes 3 to 6, register 4 being the high word.
bool AcceptReadReply(const std::uint8_t* reply, std::size_t length, std::int32_t& count);

// A write reply counts when exactly eight bytes came, their CRC holds and
// the address is that of the request; nothing else is compared.
bool AcceptWriteReply(const std::uint8_t* reply, std::size_t length, const std::uint8_t* request);

enum class WordOrder : std::uint8_t { HighFirst, LowFirst };

// Where a device keeps its count: two registers from `Register` on.
struct CounterMap {
    std::uint8_t Address = 1;       // 1 to 247
    std::uint16_t Register = 4;     // 0 to 65534
    std::uint8_t ReadFunction = 3;  // 3 holding registers, 4 input registers
    WordOrder Order = WordOrder::HighFirst;
};

// The frames for one device, built once. With the default map they are the
// frames above byte for byte and the rules above unchanged. Any other
// address also refuses a read reply from another address: the loose rule is
// the old board's, kept only where it always applied.
class CounterFrames {
public:
    explicit CounterFrames(const CounterMap& map = {});

    const CounterMap& Map() const { return map_; }
    const std::uint8_t* ReadFrame() const { return read_; }
    // Input registers cannot be written.
    bool Writable() const { return map_.ReadFunction == 3; }

    void BuildWrite(std::int32_t value, std::uint8_t* frame) const;
    bool AcceptRead(const std::uint8_t* reply, std::size_t length, std::int32_t& count) const;
    bool AcceptWrite(const std::uint8_t* reply, std::size_t length, const std::uint8_t* request) const;

private:
    CounterMap map_;
    std::uint8_t read_[ReadRequestSize] = {};
    std::uint8_t header_[WriteHeaderSize] = {};
};

// What a reply that was not taken was. An exception from the device's own
// address proves it alive, as a taken reply does.
enum class ReplyFault : std::uint8_t { None, NoReply, Short, BadCrc, Exception, OtherAddress };

// `expected` is the length of a whole reply; `address` the device's.
ReplyFault ClassifyReply(const std::uint8_t* reply, std::size_t length, std::size_t expected, std::uint8_t address);
