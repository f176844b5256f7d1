/*
 * Runs a plan's tries in order and collects the devices that answer. For each try Run sends a
 * function 3 read through Probe, which times the exchange and has Judge sort the reply; a refusal
 * of that function leads to a second read with function 4. sentAt_ and answered_ hold, per
 * address, what happened on the current line setting, so that TakeLate can credit a reply that
 * arrives during another address's try.
 */
#include "scan/Scanner.h"

#include <thread>

namespace scan {

void Line::Quiet(int ms)
{
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Scanner::Scanner(Line& line, const Plan& plan, std::uint16_t reg, bool all)
    : line_(line), plan_(plan), reg_(reg), all_(all)
{
}

std::int64_t Scanner::LeftMs(std::size_t index, Clock::duration elapsed) const
{
    const std::int64_t planned = plan_.TotalMs() - plan_.RemainingMs(index);
    const std::int64_t took = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    const std::int64_t left = plan_.RemainingMs(index);
    // With 10 of 100 tries done, 1000 ms planned for them and 1500 taken, over is 50 and the 90
    // tries left add 4500 ms. Index 0 returns here because over divides by it.
    if (index == 0 || took <= planned) return left;
    // Only what a try took beyond its share is carried forward: a try that
    // ended early (an answer, noise) says nothing about the ones to come.
    const std::int64_t over = (took - planned) / static_cast<std::int64_t>(index);
    return left + over * static_cast<std::int64_t>(plan_.Tries() - index);
}

Reply Scanner::Probe(const LineSetting& line, std::uint8_t address, std::uint8_t function, Clock::time_point& sent,
                     int& answeredMs)
{
    std::uint8_t request[kProbeSize];
    BuildProbe(address, function, reg_, request);
    std::uint8_t reply[kReplySize + 1];
    // The silence comes before the clock starts, so it does not count as answering time.
    line_.Quiet(FrameGapMs(line));
    sent = Clock::now();
    const std::size_t got = line_.Exchange(request, kProbeSize, reply, kReplySize, TryWaitMs(line, plan_.ReplyMs()));
    answeredMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
    return Judge(reply, got, address, function);
}

void Scanner::TakeLate(const LineSetting& line, const Reply& reply, std::vector<Found>& found, Watch& watch)
{
    // Only a device probed on this line setting can be late; a gateway's
    // "no such device" is no device however late it comes.
    const std::uint8_t from = reply.address;
    const bool gateway = reply.code == 0x0A || reply.code == 0x0B;
    // A zero time means the address has not been probed on this setting, so there is no request
    // its frame could answer.
    if (sentAt_[from] == Clock::time_point{} || answered_[from] || gateway) return;
    answered_[from] = true;
    Found late;
    late.line = line;
    late.address = from;
    late.reply = reply;
    // Judge said Elsewhere for either kind of frame; the code, left at 0 for registers, tells them
    // apart.
    late.reply.heard = reply.code != 0 ? Heard::Exception : Heard::Registers;
    late.answeredMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sentAt_[from]).count());
    late.late = true;
    found.push_back(late);
    watch.Answered(late);
}

std::vector<Found> Scanner::Run(Watch& watch)
{
    std::vector<Found> found;
    const auto start = Clock::now();
    for (std::size_t index = 0; index < plan_.Tries(); ++index) {
        const LineSetting& line = plan_.LineOf(index);
        const std::uint8_t address = plan_.AddressOf(index);
        watch.Trying(index, LeftMs(index, Clock::now() - start));
        if (plan_.StartsLine(index)) {
            line_.Use(line);
            // Times and answers from the last setting must not vouch for a frame heard on this
            // one.
            for (auto& at : sentAt_) at = {};
            for (auto& a : answered_) a = false;
        }
        Clock::time_point sent;
        Found f;
        f.line = line;
        f.address = address;
        f.reply = Probe(line, address, 3, sent, f.answeredMs);
        sentAt_[address] = sent;
        if (f.reply.heard == Heard::Elsewhere) TakeLate(line, f.reply, found, watch);
        if (f.reply.heard == Heard::Exception && f.reply.code == 0x01) {
            // No holding registers: a counter may keep its count in input registers.
            Clock::time_point again;
            int answeredMs = 0;
            const Reply input = Probe(line, address, 4, again, answeredMs);
            // Any other outcome leaves the first exception standing, with function still 3: it
            // proves a device all the same.
            if (input.heard == Heard::Registers) {
                f.reply = input;
                f.function = 4;
                f.answeredMs = answeredMs;
            }
        }
        if (f.reply.heard == Heard::Registers || f.reply.heard == Heard::Exception) {
            if (!answered_[address]) {
                answered_[address] = true;
                found.push_back(f);
                watch.Answered(f);
            }
        }
        // Tested after the try is recorded, so an answer that came before the line broke is kept.
        if ((!found.empty() && !all_) || line_.Broken()) break;
    }
    return found;
}

} // namespace scan
