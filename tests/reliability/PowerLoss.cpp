// Power loss during "Ulož nastavení": a board built offscreen on a settings
// file saves two layouts in turn, and is killed (SIGKILL) from outside at a
// random moment of a save, again and again. After every kill the file must
// read with the board's own reader, and every key of every section must hold
// one of the two values it can have; some keys new and some old is expected,
// since a save is a sequence of writes. Prints what it tried and found;
// exit code 1 on any finding.
//   morvex-power-loss [--kills N] [--seed S]
// The board side (started by the above, killed by it):
//   morvex-power-loss --board FILE --first 0|1 [--once]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Main.h"
#include "settings/IniFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ExtraElements.h"
#include "tests/support/TempDir.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Screen.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// ---- The board side ----------------------------------------------------

// Layout `k` (0 or 1): every value a save writes differs between the two,
// and none depends on what the board loaded, so a board started on a half
// saved file writes the same two layouts.
void ApplyLayout(TFormMain& board, int k)
{
    board.SetColor(k ? 0x00203040 : 0x00000000);
    int i = 0;
    for (int n = 0; n < board.ControlCount(); ++n) {
        tk::TControl* c = board.Controls(n);
        if (!TakesPart(c)) continue;
        ElementState& st = board.StateOf(c);
        const QString name = c->Name();
        st.Hide = k;
        if (IsEditName(name)) st.AlertColor = 0x000000FF + k;
        if (IsEditName(name) || IsBarName(name)) c->SetColor(0x00101010 * (k + 1) + i);
        if (IsSignalName(name) || IsBarName(name)) st.Color = 0x0000FF00 + k;
        if (IsEditName(name) || IsLabelName(name)) {
            tk::TFont& f = c->Font();
            f.SetColor(0x00FFFFFF - k);
            f.SetHeight(-(24 + 6 * k + i));
            f.SetName(k ? QStringLiteral("Arial") : QStringLiteral("7 Segment"));
            f.SetStyle(k ? tk::TFontStyles(tk::fsBold | tk::fsItalic) : tk::TFontStyles(0));
        }
        if (auto* label = qobject_cast<tk::TLabel*>(c))
            label->SetCaption(k ? QStringLiteral("Zbývá – ověřeno ") + QString::number(i) : QStringLiteral("Plán ") + QString::number(i));
        // Geometry last: a label sizes itself to its caption and font.
        c->SetLeft(10 + 40 * i + 3 * k);
        c->SetTop(20 + 30 * i + 2 * k);
        c->SetWidth(200 + 10 * k);
        c->SetHeight(60 + 4 * k);
        ++i;
    }
}

int Board(int argc, char** argv, const std::string& file, int first, bool once)
{
    tk::TApplication application(argc, argv);
    tk::Screen::SetPixelsPerInch(96);
    tk::SetApplicationTitle(QStringLiteral("Morvex Counter"));
    tk::SetMessageHook([](const QString&, const QString&, tk::TMsgIcon) {});
    SetBoardSettingsPathForTesting(file);
    SetLinkPortForTesting(file + ".no-port");  // never a real line
    auto* board = new TFormMain;
    FormMain = board;
    AddSignal(*board, QStringLiteral("SignalRun"), 20, 0, 0, 40, tk::clLime);
    AddBar(*board, QStringLiteral("BarDone"), 21, 0, 0, 40, 200, 50, tk::clRed, tk::clBlack);
    ApplyLayout(*board, first);
    std::printf("ready\n");
    std::fflush(stdout);
    for (int k = first;; k ^= 1) {
        const auto start = Clock::now();
        ApplyLayout(*board, k);
        board->cmdDesktopSaveClick(board);
        if (once) {
            std::printf("saved %.1f\n", std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            std::fflush(stdout);
            std::_Exit(0);
        }
    }
}

// ---- The killer's side --------------------------------------------------

using Key = std::pair<std::string, std::string>;  // section, key; as in the file

// The sections and keys a file names, in the text rules' terms (blanks
// trimmed); the values are read back with the board's own reader.
std::set<Key> KeysOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::set<Key> keys;
    std::string line, section;
    auto trim = [](std::string s) {
        const auto b = s.find_first_not_of(" \t\r");
        const auto e = s.find_last_not_of(" \t\r");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[' && t.find(']') != std::string::npos) {
            section = trim(t.substr(1, t.find(']') - 1));
        } else if (const auto eq = t.find('='); eq != std::string::npos) {
            keys.emplace(section, trim(t.substr(0, eq)));
        }
    }
    return keys;
}

std::map<Key, std::string> ValuesOf(const std::string& path, const std::set<Key>& keys)
{
    const TIniFile ini(path);
    std::map<Key, std::string> values;
    for (const Key& k : keys) values[k] = ini.ReadString(k.first, k.second, "\x01(missing)");
    return values;
}

std::set<std::string> LinesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::set<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.insert(line);
    return lines;
}

// The board side as a child process; its standard output comes to us.
class BoardProcess : public ChildProcess {
public:
    BoardProcess(const std::string& file, int first, bool once)
        : ChildProcess(Arguments(file, first, once), Errors::Discarded)
    {
    }

    // The next line the board side printed; throws if it ended first.
    std::string Line()
    {
        if (auto line = ReadLine()) return *line;
        throw std::runtime_error("the board side ended");
    }

private:
    static std::vector<std::string> Arguments(const std::string& file, int first, bool once)
    {
        std::vector<std::string> args = {fs::read_symlink("/proc/self/exe").string(), "--board", file, "--first",
                                         std::to_string(first)};
        if (once) args.emplace_back("--once");
        return args;
    }
};

// One save of layout `k` on a copy of `from`; returns its time in ms.
double SaveOnce(const std::string& from, const std::string& to, int k)
{
    if (!from.empty()) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    BoardProcess board(to, k, true);
    if (board.Line() != "ready") throw std::runtime_error("the board side did not get ready");
    const std::string saved = board.Line();
    if (saved.rfind("saved ", 0) != 0 || board.Wait() != 0) throw std::runtime_error("the board side could not save");
    return std::stod(saved.substr(6));
}

struct Options {
    int kills = 300;
    std::uint64_t seed = std::random_device{}();
};

int Killer(const Options& options)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const TempDir temp;
    const fs::path& dir = temp.Path();
    const std::string base = (dir / "base.ini").string(), oldFile = (dir / "old.ini").string(),
                      newFile = (dir / "new.ini").string(), file = (dir / "morvex-counter.ini").string();

    // The operator's file from the Windows board: CRLF, a comment, a section
    // the board does not know; the save must keep them as they are.
    std::ofstream(base, std::ios::binary) << "; vyrobní linka 3\r\n[Program]\r\nVyrobek=Kryt \x9Aroubu\r\n"
                                             "Plan=1500\r\nPort=\r\n\r\n[Servis]\r\nKontrola=2024-03-01\r\n";
    SaveOnce(base, oldFile, 0);
    const double saveMs = SaveOnce(oldFile, newFile, 1);

    const std::set<Key> keys = KeysOf(oldFile);
    if (KeysOf(newFile) != keys) throw std::runtime_error("the two layouts do not write the same keys");
    const auto oldValues = ValuesOf(oldFile, keys), newValues = ValuesOf(newFile, keys);
    std::set<std::string> lines = LinesOf(oldFile);
    for (const auto& l : LinesOf(newFile)) lines.insert(l);
    std::size_t differing = 0;
    for (const Key& k : keys) differing += oldValues.at(k) != newValues.at(k);

    std::printf("Power loss during \"Ulož nastavení\": %d kills (SIGKILL) at random moments of a save, seed %llu\n",
                options.kills, static_cast<unsigned long long>(options.seed));
    std::set<std::string> sections;
    for (const Key& k : keys) sections.insert(k.first);
    std::printf("  settings file          %zu keys in %zu sections, %zu of them changed by a save; a save takes %.0f ms\n",
                keys.size(), sections.size(), differing, saveMs);
    std::fflush(stdout);

    std::mt19937_64 random(options.seed);
    fs::copy_file(oldFile, file, fs::copy_options::overwrite_existing);
    int allOld = 0, allNew = 0, mixed = 0, findings = 0;
    std::vector<std::string> reports;
    for (int kill = 1; kill <= options.kills; ++kill) {
        // The layout the file holds less of goes first, so the first save changes it.
        const auto now = ValuesOf(file, keys);
        std::size_t asNew = 0;
        for (const Key& k : keys) asNew += now.at(k) == newValues.at(k) && now.at(k) != oldValues.at(k);
        const int first = asNew * 2 > differing ? 0 : 1;

        BoardProcess board(file, first, false);
        if (board.Line() != "ready") throw std::runtime_error("the board side did not get ready");
        std::uniform_real_distribution<double> delay(0, 2 * saveMs);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay(random)));
        board.Kill();

        // The file as the next start of the board finds it.
        std::string problem;
        const std::string bytes = [&] {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }();
        if (bytes.empty()) problem = "the settings file is empty or gone";
        std::size_t nowOld = 0, nowNew = 0;
        if (problem.empty()) {
            const auto values = ValuesOf(file, keys);
            for (const Key& k : keys) {
                const std::string& v = values.at(k);
                if (v == oldValues.at(k)) ++nowOld;
                if (v == newValues.at(k)) ++nowNew;
                if (v != oldValues.at(k) && v != newValues.at(k)) {
                    problem = "[" + k.first + "] " + k.second + " holds \"" + v + "\", neither \"" + oldValues.at(k) +
                              "\" nor \"" + newValues.at(k) + "\"";
                    break;
                }
            }
        }
        if (problem.empty()) {
            for (const auto& l : LinesOf(file))
                if (!lines.count(l)) {
                    problem = "a line that neither layout writes: \"" + l + "\"";
                    break;
                }
        }
        if (problem.empty() && KeysOf(file) != keys) problem = "keys missing or added";
        if (!problem.empty()) {
            ++findings;
            if (reports.size() < 10) reports.push_back("kill " + std::to_string(kill) + ": " + problem);
            fs::copy_file(oldFile, file, fs::copy_options::overwrite_existing);  // go on from a sound file
            continue;
        }
        if (nowOld == keys.size()) ++allOld;
        else if (nowNew == keys.size()) ++allNew;
        else ++mixed;
    }

    std::size_t leftovers = 0, guards = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("morvex-counter.ini.tmp", 0) == 0) ++leftovers;
        if (name.rfind("morvex-counter.ini.old", 0) == 0) ++guards;
    }

    std::printf("  after the kills        %d files all old, %d all new, %d caught half-way (some keys new, some old)\n",
                allOld, allNew, mixed);
    std::printf("  temporary files left   %zu (a write killed before its rename leaves its new file beside)\n", leftovers);
    // The first read after a kill removes the guard a killed save left
    // beside a whole file.
    std::printf("  guards left            %zu\n", guards);
    for (const auto& r : reports) std::printf("  FINDING: %s\n", r.c_str());
    if (findings == 0) std::printf("  no finding: the file always read, every key held its old or its new value\n");
    std::fflush(stdout);
    return findings ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string boardFile;
    int first = 0;
    bool once = false;
    Options options;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--once") {
                once = true;
                continue;
            }
            if (i + 1 >= argc) throw std::invalid_argument("missing value after " + arg);
            const std::string value = argv[++i];
            if (arg == "--board") boardFile = value;
            else if (arg == "--first") first = std::stoi(value) != 0;
            else if (arg == "--kills") options.kills = std::stoi(value);
            else if (arg == "--seed") options.seed = std::stoull(value);
            else throw std::invalid_argument("unknown option " + arg);
        }
        if (options.kills <= 0) throw std::invalid_argument("--kills must be positive");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvex-power-loss: %s\nusage: %s [--kills N] [--seed S]\n", e.what(), argv[0]);
        return 2;
    }
    if (!boardFile.empty()) {
        int one = 1;
        return Board(one, argv, boardFile, first, once);
    }
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return Killer(options);
    } catch (const std::exception& e) {
        std::printf("  could not run: %s\n", e.what());
        return 2;
    }
}
