#include "publish/Record.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace publish {

using namespace std::chrono_literals;

const char* const kRecordHeader = "Čas;Záznam;Od;Kusů;Vyrobeno;Plán;Zbývá;Minut bez odezvy;Dříve;Nyní;Výrobek";

namespace {

std::string Number(std::optional<std::int64_t> n) { return n ? std::to_string(*n) : std::string(); }

} // namespace

// ---------------------------------------------------------------- lines

void TRecorder::Begin(const TShown& shown, TTime now)
{
    begun_ = true;
    link_ = shown.link;
    // The first hour is counted from the start.
    hourStart_ = now;
    nextHour_ = FullHourOf(FullHourOf(now) + 1h);
    last_ = now;
    Event(now, "spuštění", shown);
    if (!shown.link) Event(now, "bez odezvy", shown);
}

void TRecorder::Tick(const TShown& shown, TTime now)
{
    if (begun_) Advance(shown, now);
}

void TRecorder::Advance(const TShown& shown, TTime now)
{
    if (now < hourStart_) {
        // The clock went back past the hour: count on in the hour it says.
        hourStart_ = now;
        nextHour_ = FullHourOf(FullHourOf(now) + 1h);
        last_ = now;
    }
    while (now >= nextHour_) {
        // After a long jump of the clock one line covers the gap.
        const TTime end = now - nextHour_ >= 24h ? FullHourOf(now) : nextHour_;
        Account(end);
        Write(LocalDate(hourStart_), end, "hodina", shown, {hourStart_, pieces_, SilentMinutes(), {}, {}});
        hourStart_ = end;
        nextHour_ = FullHourOf(end + 1h);
        pieces_ = 0;
        silent_ = 0ms;
    }
    Account(now);
}

void TRecorder::Account(TTime until)
{
    if (until <= last_) return;
    if (!link_) silent_ += std::chrono::duration_cast<std::chrono::milliseconds>(until - last_);
    last_ = until;
}

std::int64_t TRecorder::SilentMinutes() const { return (silent_.count() + 30000) / 60000; }

void TRecorder::Produced(std::int64_t pieces, const TShown&, TTime) { pieces_ += pieces; }

void TRecorder::Corrected(const TCorrection& c, const TShown& shown, TTime now)
{
    Event(now, c.reset ? "reset" : "korekce", shown, std::to_string(c.before), std::to_string(c.after));
}

void TRecorder::PlanChanged(std::int32_t before, const TShown& shown, TTime now)
{
    Event(now, "plán", shown, std::to_string(before), std::to_string(shown.plan));
}

void TRecorder::ProductChanged(const std::string& before, const TShown& shown, TTime now)
{
    Event(now, "výrobek", shown, before, shown.product);
}

void TRecorder::AnsweringChanged(const TShown& shown, TTime now)
{
    Account(now);
    link_ = shown.link;
    Event(now, shown.link ? "odpovídá" : "bez odezvy", shown);
}

void TRecorder::End(const TShown& shown, TTime now)
{
    if (!begun_) return;
    Advance(shown, now);
    // The hour so far, so a clean end loses no piece of the record.
    Write(LocalDate(now), now, "konec", shown, {hourStart_, pieces_, SilentMinutes(), {}, {}});
    begun_ = false;
}

void TRecorder::Event(TTime now, const char* what, const TShown& shown, std::string before, std::string after)
{
    Write(LocalDate(now), now, what, shown, {std::nullopt, std::nullopt, std::nullopt, std::move(before), std::move(after)});
}

void TRecorder::Write(const std::string& day, TTime time, const char* what, const TShown& shown, const TFields& f)
{
    std::string line = LocalIso(time);
    const auto add = [&line](const std::string& field) {
        line += ';';
        line += field;
    };
    add(what);
    add(f.from ? LocalIso(*f.from) : std::string());
    add(Number(f.pieces));
    add(Number(shown.made));
    add(std::to_string(shown.plan));
    add(Number(shown.remaining));
    add(Number(f.silentMinutes));
    add(CsvField(f.before));
    add(CsvField(f.after));
    add(CsvField(shown.product));
    line += "\r\n";
    out_.Append(day, line, time);
}

// ---------------------------------------------------------------- files

void TRecordFiles::Append(const std::string& day, const std::string& line, TTime now)
{
    if (waiting_.size() >= kMostWaiting) {
        waiting_.pop_front();
        ++dropped_;
    }
    waiting_.emplace_back(day, line);
    std::string why;
    while (!waiting_.empty()) {
        if (!Write(waiting_.front().first, waiting_.front().second, why)) {
            if (!reported_ || now - *reported_ >= 1h || now < *reported_) {
                report_("record: " + why + "; " + std::to_string(waiting_.size()) +
                        " line(s) wait in memory, said again in an hour");
                reported_ = now;
            }
            failing_ = true;
            return;
        }
        waiting_.pop_front();
    }
    if (failing_) {
        std::string back = "record: writing to " + folder_ + " again";
        if (dropped_) back += "; " + std::to_string(dropped_) + " line(s) were lost meanwhile";
        report_(back);
        failing_ = false;
        dropped_ = 0;
        reported_.reset();
    }
}

bool TRecordFiles::Write(const std::string& day, const std::string& line, std::string& why)
{
    const std::string path = folder_ + "/" + day + ".csv";
    const auto fail = [&](const char* what) {
        why = std::string("cannot ") + what + " " + path + " (" + std::strerror(errno) + ")";
        return false;
    };
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return fail("open");
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return fail("open");
    }
    std::string text;
    if (st.st_size == 0) {
        text = "\xEF\xBB\xBF";
        text += kRecordHeader;
        text += "\r\n";
    }
    text += line;
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (ok && fdatasync(fd) != 0) ok = false;
    const int e = errno;
    // A line half written is taken back: each line is whole or absent.
    if (!ok && ftruncate(fd, st.st_size) != 0) {}
    close(fd);
    errno = e;
    return ok || fail("write");
}

// ---------------------------------------------------------------- thread

TRecordThread::TRecordThread(std::unique_ptr<TRecordOutput> target) : target_(std::move(target))
{
    thread_ = std::thread([this] { Run(); });
    // Named before anyone looks: the bench tells the board's threads apart by name.
    pthread_setname_np(thread_.native_handle(), "record");
}

TRecordThread::~TRecordThread()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void TRecordThread::Append(const std::string& day, const std::string& line, TTime now)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back({day, line, now});
    }
    wake_.notify_one();
}

void TRecordThread::Run()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return stop_ || !lines_.empty(); });
        while (!lines_.empty()) {
            TLine l = std::move(lines_.front());
            lines_.pop_front();
            hold.unlock();
            target_->Append(l.day, l.line, l.now);
            hold.lock();
        }
        if (stop_) return;
    }
}

} // namespace publish
