// Layout benchmark: "Ulož nastavení" and "Načti nastavení" of the built-in
// board, and the board's start-up on a layout of 63 elements, timed on the
// real board built offscreen with its settings in a file of its own. Beside
// each save, its floor: the file it ends with written once, as one flushed
// atomic replacement; and the event loop's longest stall while a save runs
// from it. Prints figures; asserts nothing.
//   morvex-bench-layout [--runs N] [--dir PARENT] [--saves-only yes]
// Each figure is the median, the least and the most of N runs, in
// milliseconds, one figure a line: NAME<TAB>MEDIAN<TAB>LEAST<TAB>MOST<TAB>WHAT.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Main.h"
#include "bench/Figures.h"
#include "bench/Offscreen.h"
#include "tests/support/ExtraElements.h"
#include "tests/support/Files.h"
#include "tests/support/Options.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Screen.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Tags of the built-in board: 1 to 6 and 10 to 12. The other 54 make a
// board of 63 elements.
std::vector<int> FreeTags()
{
    std::vector<int> tags;
    for (int tag = 1; tag <= MaxElementTag; ++tag)
        if (tag > 12 || (tag >= 7 && tag <= 9)) tags.push_back(tag);
    return tags;
}

// Signals and Bars by turns over the free Tags, in rows below the counts.
void AddExtras(TFormMain& board)
{
    const std::vector<int> tags = FreeTags();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const int left = 20 + static_cast<int>(i % 27) * 70, top = i < 27 ? 880 : 960;
        const QString number = QString::number(i + 1);
        if (i % 2 == 0)
            AddSignal(board, QStringLiteral("Signal") + number, tags[i], left, top, 60, tk::clLime);
        else
            AddBar(board, QStringLiteral("Bar") + number, tags[i], left, top, 40, 60, 50, tk::clYellow, 0x202020);
    }
}

int ElementCount(TFormMain& board)
{
    int n = 0;
    for (int i = 0; i < board.ControlCount(); ++i) n += TakesPart(board.Controls(i)) ? 1 : 0;
    return n;
}

// Every line with a key holds one '='; no value here holds one.
int KeyCount(const std::string& bytes)
{
    int n = 0;
    for (char c : bytes) n += c == '=' ? 1 : 0;
    return n;
}

struct Figure {
    std::string name, what;
    std::vector<double> ms;
};

// `prepare` runs untimed before each run, `step` is timed.
Figure Time(const std::string& name, const std::string& what, int runs, const std::function<void()>& prepare,
            const std::function<void()>& step)
{
    Figure f{name, what, {}};
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto from = Clock::now();
        step();
        f.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - from).count());
    }
    return f;
}

// The least a save can cost: `bytes` put in place of the file at `path` as
// one new file, flushed, renamed over it, the folder flushed.
void WriteOnce(const std::string& path, const std::string& bytes)
{
    const std::string temp = path + ".floor";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
              ::fsync(fd) == 0;
    ok = fd >= 0 && ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    const int folder = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && folder >= 0 && ::fsync(folder) == 0;
    if (folder >= 0) ::close(folder);
    if (!ok) throw std::runtime_error("the floor's write failed");
}

// The least a save of `keys` keys can cost when each key is its own atomic
// replacement of the file: a new file with the text so far, swapped into
// place, the old one removed; then one flush. The text grows to `bytes`.
void ReplaceKeyByKey(const std::string& path, const std::string& bytes, int keys)
{
    const std::string temp = path + ".floor";
    for (int k = 1; k <= keys; ++k) {
        const std::size_t size = bytes.size() * static_cast<std::size_t>(k) / static_cast<std::size_t>(keys);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool ok = fd >= 0 && ::write(fd, bytes.data(), size) == static_cast<ssize_t>(size) && ::close(fd) == 0 &&
                        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0 &&
                        ::unlink(temp.c_str()) == 0;
        if (!ok) throw std::runtime_error("the key-by-key floor's write failed");
    }
    WriteOnce(path, bytes);
}

// The event loop's longest wait while `step` runs from it, as a menu
// command does: the largest gap between two ticks of a 1 ms timer.
double LongestStall(const std::function<void()>& step)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = -1;
    double longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) longest = std::max(longest, (now - last) / 1e6);
        last = now;
    });
    QTimer::singleShot(20, [&] {
        step();
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
    });
    clock.start();
    probe.start(1);
    loop.exec();
    return longest;
}

class Bench {
public:
    Bench(const fs::path& dir, int runs) : runs_(runs), path_((dir / "board.ini").string())
    {
        SetBoardSettingsPathForTesting(path_);
        SetLinkPortForTesting((dir / "no-such-port").string());
        tk::Screen::SetPixelsPerInch(96);
        tk::SetMessageHook([this](const QString& text, const QString&, tk::TMsgIcon) { messages_.push_back(text); });
    }
    ~Bench() { Destroy(); }

    // Saves of the built-in board and of 63 elements into a file without a
    // layout, each beside its floor and its stall, run by turns.
    std::vector<Figure> Saves()
    {
        std::vector<Figure> figures;
        for (const bool all : {false, true}) {
            const std::string which = all ? "63" : "builtin";
            WriteFileBytes(path_, kProgram);
            Build();
            if (all) {
                AddExtras(*board_);
                board_->VizualInit();
            }
            Save();
            const std::string saved = ReadFileBytes(path_);
            Figure save{"save-" + which, "Ulož nastavení, " + which + ", into a file without a layout", {}};
            Figure floor{"floor-" + which, "the file it ends with written once, flushed", {}};
            Figure stall{"stall-" + which, "the event loop's longest stall during that save", {}};
            Figure each{"each-" + which, "as many atomic replacements of the file as it has keys, then one flush", {}};
            const int keys = KeyCount(saved) - KeyCount(kProgram);
            for (int i = 0; i < runs_; ++i) {
                WriteFileBytes(path_, kProgram);
                const auto from = Clock::now();
                Save();
                save.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - from).count());
                if (ReadFileBytes(path_) != saved) throw std::runtime_error("a save ended with another file");
                const auto floorFrom = Clock::now();
                WriteOnce(path_, saved);
                floor.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - floorFrom).count());
                WriteFileBytes(path_, kProgram);
                stall.ms.push_back(LongestStall([&] { Save(); }));
                WriteFileBytes(path_, kProgram);
                const auto eachFrom = Clock::now();
                ReplaceKeyByKey(path_, saved, keys);
                each.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - eachFrom).count());
            }
            figures.push_back(save);
            figures.push_back(floor);
            figures.push_back(stall);
            figures.push_back(each);
            Destroy();
        }
        return figures;
    }

    std::vector<Figure> Run()
    {
        std::vector<Figure> figures = Saves();
        const std::string program = kProgram;

        // The built-in board, its layout saved with nothing changed, loaded.
        WriteFileBytes(path_, program);
        Build();
        Save();
        const int builtinKeys = KeyCount(ReadFileBytes(path_)) - KeyCount(program);
        figures.push_back(Time("save-builtin-again", "Ulož nastavení again, nothing changed", runs_, [] {},
                               [&] { Save(); }));
        figures.push_back(Time("load-builtin", "Načti nastavení, built-in board", runs_, [] {}, [&] { Load(); }));
        Destroy();

        // The board with 63 elements writes the file a start-up then loads.
        WriteFileBytes(path_, program);
        Build();
        AddExtras(*board_);
        board_->VizualInit();
        elements_ = ElementCount(*board_);
        Save();
        const std::string layout63 = ReadFileBytes(path_);
        figures.push_back(Time("load-63", "Načti nastavení, 63 elements", runs_, [] {}, [&] { Load(); }));
        Destroy();

        // Start-up: the construction of the board, which loads the layout.
        figures.push_back(Time("startup-none", "start-up (TFormMain built), no layout in the file", runs_,
                               [&] { Destroy(); WriteFileBytes(path_, program); }, [&] { Build(); }));
        figures.push_back(Time("startup-63", "start-up (TFormMain built), layout of 63 elements in the file", runs_,
                               [&] { Destroy(); WriteFileBytes(path_, layout63); }, [&] { Build(); }));
        // A board that has all 63 elements when it starts: built, the 54
        // added, their colours captured and the layout loaded again.
        figures.push_back(Time("startup-63-all", "start-up of a board with 63 elements on that layout", runs_,
                               [&] { Destroy(); WriteFileBytes(path_, layout63); },
                               [&] {
                                   Build();
                                   AddExtras(*board_);
                                   board_->VizualInit();
                               }));
        Destroy();

        std::printf("# built-in board: %d keys saved; 63 elements: %d elements, %d keys, %zu bytes\n", builtinKeys,
                    elements_, KeyCount(layout63) - KeyCount(program), layout63.size());
        return figures;
    }

private:
    static constexpr const char* kProgram = "[Program]\r\nVyrobek=Bench\r\nPlan=1000\r\n";

    void Build()
    {
        board_ = new TFormMain;
        FormMain = board_;
    }
    void Destroy()
    {
        delete board_;
        board_ = nullptr;
        FormMain = nullptr;
    }
    // As the menu items run them, so an error is shown, not thrown past us.
    void Save()
    {
        board_->cmdDesktopSave->Click();
        Check();
    }
    void Load()
    {
        board_->cmdDesktopLoad->Click();
        Check();
    }
    // The port message of each start-up is expected; any other is a fault.
    void Check()
    {
        for (const QString& m : messages_)
            if (m != QStringLiteral("Sériový port nejde otevřít")) throw std::runtime_error(m.toStdString());
        messages_.clear();
    }

    int runs_;
    std::string path_;
    TFormMain* board_ = nullptr;
    int elements_ = 0;
    std::vector<QString> messages_;
};

struct Options {
    int runs = 5;
    fs::path parent = fs::temp_directory_path();
    bool savesOnly = false;
};

Options Parse(int argc, char** argv)
{
    Options o;
    ForEachOption(argc, argv, [&o](const std::string& name, const std::string& value) {
        if (name == "--runs") o.runs = std::stoi(value);
        else if (name == "--dir") o.parent = value;
        else if (name == "--saves-only") o.savesOnly = value == "yes";
        else return false;
        return true;
    });
    if (o.runs <= 0) throw std::invalid_argument("--runs must be positive");
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = OptionsOrExit(argc, argv, "[--runs N] [--dir PARENT] [--saves-only yes]", Parse);
    MeasureOffscreen(argc, argv, options.parent, [&](tk::TApplication&, const fs::path& dir) {
        Bench bench(dir, options.runs);
        for (const Figure& f : options.savesOnly ? bench.Saves() : bench.Run())
            std::printf("%s\t%.1f\t%.1f\t%.1f\t%s\n", f.name.c_str(), Quantile(f.ms, 0.5), Quantile(f.ms, 0.0),
                        Quantile(f.ms, 1.0), f.what.c_str());
    });
}
