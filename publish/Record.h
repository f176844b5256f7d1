#pragma once
// The production record: one CSV file a local day ("YYYY-MM-DD.csv"), ";"
// between fields, UTF-8 with a byte-order mark, a header line. A line at
// every full hour (the pieces made in the hour that ended, the minutes the
// device did not answer in it) and one for every event. At a start, the
// pieces the device counted since the record's last count have a line of
// their own ("výpadek"), so the lines add up to the device's rises however
// the board ended. The last column ("Zdroj") says who changed the plan, the
// product or the count: "obsluha" (the operator) or "MQTT"; a day's file
// begun by a board without that column goes on without it to its end.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "publish/Feed.h"
#include "publish/Settings.h"

namespace publish {

// The header, without the mark and the line end; and the one of files
// written before the record said who made a change.
extern const char* const kRecordHeader;
extern const char* const kRecordHeaderWithoutSource;

class TRecordOutput {
public:
    virtual ~TRecordOutput() = default;
    // `day` names the file; `line` is whole, with its line end.
    virtual void Append(const std::string& day, const std::string& line, TTime now) = 0;
};

// Builds the record's lines from the board's events.
class TRecorder : public TSink {
public:
    explicit TRecorder(TRecordOutput& out) : out_(out) {}

    void Tick(const TShown&, TTime) override;
    void Begin(const TShown&, TTime) override;
    void Produced(std::int64_t pieces, const TShown&, TTime) override;
    void Missed(const TMissed&, const TShown&, TTime) override;
    void Corrected(const TCorrection&, const TShown&, TTime) override;
    void PlanChanged(std::int32_t before, const TShown&, TTime, TSource) override;
    void ProductChanged(const std::string& before, const TShown&, TTime, TSource) override;
    void AnsweringChanged(const TShown&, TTime) override;
    void ShiftEnded(const TShiftSummary&, const TShown&, TTime) override;
    void End(const TShown&, TTime) override;

private:
    struct TFields {
        std::optional<TTime> from;
        std::optional<std::int64_t> pieces;
        std::optional<std::int64_t> silentMinutes;
        std::string before, after;
        TSource source = TSource::None;
    };
    void Advance(const TShown& shown, TTime now);
    void Account(TTime until);
    void Write(const std::string& day, TTime time, const char* what, const TShown& shown, const TFields& fields);
    void Event(TTime time, const char* what, const TShown& shown, std::string before = {}, std::string after = {},
               TSource source = TSource::None);
    std::int64_t SilentMinutes() const;

    TRecordOutput& out_;
    bool begun_ = false;
    bool link_ = false;
    TTime hourStart_{};
    TTime nextHour_{};
    TTime last_{};
    std::int64_t pieces_ = 0;
    std::chrono::milliseconds silent_{0};
};

// Where the record in `folder` left the count, from the end of its newest
// day's file (and of the days before it while they hold no count): the last
// count a line holds, and the pieces made since the last line that closed
// the account of pieces (an hour, a start, the end, a "výpadek") which no
// line holds, as the corrections and resets in between tell. Reads only
// the files' ends. None when no line holds a count; a file or folder that
// cannot be read is said and gives none.
std::optional<TRecorded> ReadRecordEnd(const std::string& folder, const TReport& report);

// Writes each line whole and flushed to its day's file in `folder`, which
// it never creates. A file whose end is not a whole line (power was cut
// while a line was written) loses that part before the next line, so each
// line stays whole. Lines it cannot write wait (up to a limit) for the next
// line, and the failure is reported once an hour. A file that begins with
// kRecordHeaderWithoutSource gets its lines without their last column.
class TRecordFiles : public TRecordOutput {
public:
    TRecordFiles(std::string folder, TReport report) : folder_(std::move(folder)), report_(std::move(report)) {}
    void Append(const std::string& day, const std::string& line, TTime now) override;
    std::size_t Waiting() const { return waiting_.size(); }

    static constexpr std::size_t kMostWaiting = 10000;

private:
    bool Write(const std::string& day, const std::string& line, std::string& why);

    std::string folder_;
    TReport report_;
    std::deque<std::pair<std::string, std::string>> waiting_;
    std::size_t dropped_ = 0;
    std::optional<TTime> reported_;
    bool failing_ = false;
};

// Hands lines to another output on a thread of its own, so a slow disk
// never holds up the board. Its end writes what is left.
class TRecordThread : public TRecordOutput {
public:
    explicit TRecordThread(std::unique_ptr<TRecordOutput> target);
    ~TRecordThread() override;
    void Append(const std::string& day, const std::string& line, TTime now) override;

private:
    struct TLine {
        std::string day, line;
        TTime now;
    };
    void Run();

    std::unique_ptr<TRecordOutput> target_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<TLine> lines_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace publish
