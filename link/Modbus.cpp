#include "link/Modbus.h"

#include <chrono>
#include <cstring>
#include <thread>

std::mutex* CountLock = nullptr;
std::int32_t SharedCount = 0;
TModbus* Link = nullptr;

TModbus::TModbus() = default;

bool TModbus::OpenPort(const std::string& portName, int baudRate, const std::string& parityName,
                       const std::string& stopBitsName, int readTimeoutConstant, int pollInterval)
{
    // Replacing the port under a running exchange is not possible safely,
    // and a std::thread cannot be suspended.
    if (Started()) return false;

    PollInterval = pollInterval;
    PortHandle.reset();
    if (baudRate <= 0) return false;  // the time-outs divide by it
    auto port = serial::PosixSerialPort::Open(serial::DevicePathForName(portName));
    if (!port) return false;

    port->Apply(serial::MakeDcb(baudRate, serial::ParityFromName(parityName), serial::StopBitsFromName(stopBitsName)));
    // Queue sizes are the driver's own on Linux; nothing to ask for.
    port->SetTimeouts(serial::TimeoutsForBaud(baudRate, readTimeoutConstant));
    PortHandle = std::move(port);

    WritePending.store(0);
    LinkOk.store(0);
    return true;
}

void TModbus::RequestCountWrite(std::int32_t value)
{
    std::lock_guard<std::mutex> hold(writeLock_);
    BuildWriteRequest(value, WriteFrame);
    ++writeSerial_;
    WritePending.store(1);
}

void TModbus::Cycle()
{
    if (!PortHandle) return;
    std::uint8_t frame[WriteRequestSize];
    std::uint32_t taken = 0;
    bool writing = false;
    {
        // The frame goes out from a private copy, so RequestCountWrite may
        // rewrite WriteFrame meanwhile without tearing what is on the line.
        std::lock_guard<std::mutex> hold(writeLock_);
        if (WritePending.load() != 0) {
            writing = true;
            std::memcpy(frame, WriteFrame, WriteRequestSize);
            taken = writeSerial_;
        }
    }
    if (writing)
        WriteExchange(frame, taken);
    else
        ReadExchange();
}

void TModbus::WriteExchange(const std::uint8_t* frame, std::uint32_t taken)
{
    // Bytes waiting now answer an earlier request (a reply that came after
    // its read gave up), never this one.
    PortHandle->DiscardInput();
    PortHandle->Write(frame, WriteRequestSize);
    const std::size_t got = PortHandle->Read(ReplyBuffer, WriteReplySize);
    // The reply an exchange gave up on may still come, after the discard and
    // into this read; a write reply names no value, so taken for this one it
    // would confirm a correction the device refused (busy, say). Only a reply
    // to this same request may confirm it then; otherwise it goes once more.
    const bool mayBeOlder = !previousWhole_ && previousWrite_ != taken;
    previousWhole_ = got == WriteReplySize;
    previousWrite_ = taken;
    if (mayBeOlder || !AcceptWriteReply(ReplyBuffer, got, frame)) return;  // the same frame goes again next cycle
    std::lock_guard<std::mutex> hold(writeLock_);
    // A request handed over after this frame was taken must still go out.
    if (writeSerial_ == taken) WritePending.store(0);
}

void TModbus::ReadExchange()
{
    PortHandle->DiscardInput();  // an earlier request's late reply, as before a write
    PortHandle->Write(ReadRequest, ReadRequestSize);
    const std::size_t got = PortHandle->Read(ReplyBuffer, ReadReplySize);
    previousWhole_ = got == ReadReplySize;
    previousWrite_ = 0;
    std::int32_t count = 0;
    if (!AcceptReadReply(ReplyBuffer, got, count)) {
        LinkOk.store(0);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(*CountLock);
        SharedCount = count;
    }
    // After the store: a reader that sees 1 finds a valid count.
    LinkOk.store(1);
}

void TModbus::Execute()
{
    for (;;) {
        Cycle();
        std::this_thread::sleep_for(std::chrono::milliseconds(PollInterval));
    }
}
