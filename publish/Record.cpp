#include "publish/Record.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace publish {

using namespace std::chrono_literals;

const char* const kRecordHeader = "Čas;Záznam;Od;Kusů;Vyrobeno;Plán;Zbývá;Minut bez odezvy;Dříve;Nyní;Výrobek;Zdroj";
const char* const kRecordHeaderWithoutSource =
    "Čas;Záznam;Od;Kusů;Vyrobeno;Plán;Zbývá;Minut bez odezvy;Dříve;Nyní;Výrobek";

namespace {

std::string Number(std::optional<std::int64_t> n) { return n ? std::to_string(*n) : std::string(); }

// The record's column numbers, as in kRecordHeader; a file begun without
// the source has one column less.
enum TColumn { kTime = 0, kWhat = 1, kMade = 4, kBefore = 8, kAfter = 9, kColumnsWithoutSource = 11, kColumns = 12 };

const char* SourceText(TSource source)
{
    switch (source) {
    case TSource::Operator: return "obsluha";
    case TSource::Mqtt: return "MQTT";
    case TSource::None: break;
    }
    return "";
}

std::optional<std::int32_t> Int32(const std::string& text)
{
    std::int32_t v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// The lines after which every piece made up to their count is in a line:
// an hour's and the end's count their span, a start begins one, and a
// "výpadek" holds what came before it.
bool ClosesTheAccount(const std::string& what)
{
    return what == "hodina" || what == "konec" || what == "spuštění" || what == "výpadek";
}

// The record's lines read from its end back, newest first.
class TEndScan {
public:
    // Takes one line; true once it tells where the record stands.
    bool Line(std::string_view line)
    {
        const auto f = CsvFields(line);
        // The header, or a line no board wrote.
        if (!f || (f->size() != kColumns && f->size() != kColumnsWithoutSource)) return false;
        const auto at = ParseLocalIso((*f)[kTime]);
        const auto made = Int32((*f)[kMade]);
        // A line without a count comes from a start at which the device
        // never answered: the count before it still stands.
        if (!at || !made) return false;
        if (!last_) last_ = TRecorded{*made, *at, 0};
        const std::string& what = (*f)[kWhat];
        if (ClosesTheAccount(what)) {
            found_ = TRecorded{last_->count, *at, std::max<std::int64_t>(0, std::int64_t(last_->count) - *made - jumps_)};
            return true;
        }
        if (what == "korekce" || what == "reset") {
            const auto before = Int32((*f)[kBefore]), after = Int32((*f)[kAfter]);
            if (!before || !after) return false;
            jumps_ += std::int64_t(*after) - *before;
        }
        return false;
    }
    std::optional<TRecorded> Found() const { return found_; }
    // Without a line that closes the account: the pieces from the last count on.
    std::optional<TRecorded> Last() const { return last_; }

private:
    std::optional<TRecorded> last_;  // its `since` the time of the last count's line
    std::int64_t jumps_ = 0;         // the steps of corrections and resets after the line looked for
    std::optional<TRecorded> found_;
};

constexpr std::size_t kFirstLook = 8 * 1024;
// All a start reads at most: the lines of a few hours of a device that
// keeps falling silent and answering again.
constexpr std::size_t kMostRead = 1024 * 1024;

bool DayFileName(const std::string& name)
{
    constexpr std::string_view form = "0000-00-00.csv";
    if (name.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i] == '0' ? name[i] < '0' || name[i] > '9' : name[i] != form[i]) return false;
    return true;
}

bool ReadAt(int fd, char* to, std::size_t n, off_t at)
{
    while (n > 0) {
        const ssize_t r = pread(fd, to, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = EIO;  // shorter than it said
            return false;
        }
        to += r;
        n -= static_cast<std::size_t>(r);
        at += r;
    }
    return true;
}

// Where the file's last whole line ends (0 without one); -1 when it
// cannot be read.
off_t WholeLinesEnd(int fd, off_t size)
{
    char block[4096];
    for (off_t end = size; end > 0;) {
        const off_t start = std::max<off_t>(0, end - static_cast<off_t>(sizeof block));
        if (!ReadAt(fd, block, static_cast<std::size_t>(end - start), start)) return -1;
        for (off_t i = end; i > start; --i)
            if (block[i - 1 - start] == '\n') return i;
        end = start;
    }
    return 0;
}

// A file whose end is no whole line (power was cut while a line was
// written) loses that part, which is said, so the next line written to it
// starts a line of its own. `size` becomes where its whole lines end; with
// `mend` false the file is left as it is. False with errno when the file
// cannot be read or cut.
bool WholeLinesOnly(int fd, const std::string& path, off_t& size, bool mend, const TReport& report)
{
    const off_t whole = WholeLinesEnd(fd, size);
    if (whole < 0) return false;
    if (whole == size || !mend) {
        size = whole;
        return true;
    }
    if (ftruncate(fd, whole) != 0) return false;
    report("record: " + path + " ended in " + std::to_string(size - whole) +
           " byte(s) of a line not whole, now removed");
    size = whole;
    return true;
}

// Feeds the whole lines before `size` to `scan`, newest first, reading more
// of the file while they tell nothing. `budget` is what may still be read.
// False with errno when the file cannot be read.
bool ScanFile(int fd, std::size_t size, TEndScan& scan, std::size_t& budget)
{
    const TEndScan before = scan;
    std::string tail;
    for (std::size_t want = kFirstLook;; want *= 8) {
        const std::size_t n = std::min({size, want, budget});
        tail.resize(n);
        if (!ReadAt(fd, tail.data(), n, static_cast<off_t>(size - n))) return false;
        scan = before;
        // Unless it begins the file, the first line may be part of one.
        std::size_t first = 0;
        if (n < size) {
            const std::size_t end = tail.find('\n');
            first = end == std::string::npos ? n : end + 1;
        }
        // Each line ends in a line end: from the newest back.
        for (std::size_t end = tail.rfind('\n'); end != std::string::npos && end >= first;) {
            const std::size_t previous = end == 0 ? std::string::npos : tail.rfind('\n', end - 1);
            const std::size_t start = previous == std::string::npos ? first : std::max(previous + 1, first);
            std::string_view line(tail.data() + start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (scan.Line(line)) return true;
            end = previous;
        }
        if (n == size || n == budget) {
            budget -= n;
            return true;
        }
    }
}

// Whether the file begins with the header of a record that did not say who
// made a change: its lines keep that form to the end of its day.
bool BegunWithoutSource(int fd)
{
    const std::string head = std::string("\xEF\xBB\xBF") + kRecordHeaderWithoutSource + "\r\n";
    std::string got(head.size(), '\0');
    return ReadAt(fd, got.data(), got.size(), 0) && got == head;
}

// The line without its last column, the source, which holds no ";".
std::string WithoutSource(const std::string& line) { return line.substr(0, line.rfind(';')) + "\r\n"; }

} // namespace

std::optional<TRecorded> ReadRecordEnd(const std::string& folder, const TReport& report)
{
    const auto unread = [&](const std::string& what) {
        report("record: cannot read " + what + " (" + std::strerror(errno) +
               "); pieces made while the board was off are not looked for");
        return std::nullopt;
    };
    DIR* dir = opendir(folder.c_str());
    // A missing folder is said when the first line cannot be written.
    if (!dir) return errno == ENOENT ? std::nullopt : unread(folder);
    std::vector<std::string> days;
    errno = 0;
    while (const dirent* e = readdir(dir)) {
        if (DayFileName(e->d_name)) days.emplace_back(e->d_name);
    }
    const int listed = errno;
    closedir(dir);
    if (listed != 0) {
        errno = listed;
        return unread(folder);
    }
    std::sort(days.rbegin(), days.rend());

    TEndScan scan;
    std::size_t budget = kMostRead;
    for (const std::string& day : days) {
        if (budget == 0) break;
        const std::string path = folder + "/" + day;
        // Opened to be mended; a file the board may not write is only read.
        bool mend = true;
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            mend = false;
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        }
        if (fd < 0) return unread(path);
        struct stat st{};
        off_t size = 0;
        bool read = fstat(fd, &st) == 0;
        if (read && !S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            read = false;
        }
        if (read) {
            size = st.st_size;
            read = WholeLinesOnly(fd, path, size, mend, report) &&
                   ScanFile(fd, static_cast<std::size_t>(size), scan, budget);
        }
        const int e = errno;
        close(fd);
        errno = e;
        if (!read) return unread(path);
        if (scan.Found()) return scan.Found();
    }
    if (scan.Last() && budget == 0)
        report("record: the last " + std::to_string(kMostRead / 1024) + " KiB of " + folder +
               " hold no hour, start or end; only the pieces made after its last count are looked for");
    return scan.Last();
}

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

void TRecorder::Missed(const TMissed& m, const TShown& shown, TTime now)
{
    // Its own line, not the hour's: the pieces were made while the board was
    // off or before what it counted reached a line.
    Write(LocalDate(now), now, "výpadek", shown, {m.since, m.pieces, std::nullopt, {}, {}});
}

void TRecorder::Corrected(const TCorrection& c, const TShown& shown, TTime now)
{
    Event(now, c.reset ? "reset" : "korekce", shown, std::to_string(c.before), std::to_string(c.after), c.source);
}

void TRecorder::PlanChanged(std::int32_t before, const TShown& shown, TTime now, TSource source)
{
    Event(now, "plán", shown, std::to_string(before), std::to_string(shown.plan), source);
}

void TRecorder::ProductChanged(const std::string& before, const TShown& shown, TTime now, TSource source)
{
    Event(now, "výrobek", shown, before, shown.product, source);
}

void TRecorder::AnsweringChanged(const TShown& shown, TTime now)
{
    Account(now);
    link_ = shown.link;
    Event(now, shown.link ? "odpovídá" : "bez odezvy", shown);
}

// In the file of the day the shift began, as the shift belongs to it. Its
// pieces are this shift's account, not the device's: the line closes no
// account, so a start reads past it.
void TRecorder::ShiftEnded(const TShiftSummary& s, const TShown& shown, TTime)
{
    const auto number = [](std::optional<std::int64_t> n) { return n ? std::to_string(*n) : std::string(); };
    Write(LocalDate(s.start), s.end, "konec směny", shown,
          {s.start, s.made, s.silentMinutes, number(s.target), number(s.difference)});
}

void TRecorder::End(const TShown& shown, TTime now)
{
    if (!begun_) return;
    Advance(shown, now);
    // The hour so far, so a clean end loses no piece of the record.
    Write(LocalDate(now), now, "konec", shown, {hourStart_, pieces_, SilentMinutes(), {}, {}});
    begun_ = false;
}

void TRecorder::Event(TTime now, const char* what, const TShown& shown, std::string before, std::string after,
                      TSource source)
{
    Write(LocalDate(now), now, what, shown,
          {std::nullopt, std::nullopt, std::nullopt, std::move(before), std::move(after), source});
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
    add(SourceText(f.source));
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
    const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return fail("open");
    struct stat st{};
    const auto failClosing = [&](const char* what) {
        const int e = errno;
        close(fd);
        errno = e;
        return fail(what);
    };
    if (fstat(fd, &st) != 0) return failClosing("open");
    if (!WholeLinesOnly(fd, path, st.st_size, true, report_)) return failClosing("mend");
    std::string text;
    if (st.st_size == 0) {
        text = "\xEF\xBB\xBF";
        text += kRecordHeader;
        text += "\r\n";
        text += line;
    } else {
        // A short file is no old header: its read fails and counts as none.
        text = BegunWithoutSource(fd) ? WithoutSource(line) : line;
    }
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
