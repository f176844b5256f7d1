// Hostile settings files: the board starts on them, shows its defaults where
// a value cannot be read, shows markup as the text it is, and never takes
// anything but a terminal for its port.
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <QFontMetrics>

#include "app/Format.h"
#include "link/Modbus.h"
#include "settings/Cp1250.h"
#include "settings/IniText.h"
#include "settings/Program.h"
#include "tests/app/BoardFixture.h"

namespace {

// What the board shows and keeps of every element, as one text per element.
std::vector<std::string> Snapshot(TFormMain& board)
{
    std::vector<std::string> lines;
    std::ostringstream head;
    head << "board colour " << board.Color() << ", product \"" << board.EditVyrobek->Text().toStdString()
         << "\", plan \"" << board.EditPlan->Text().toStdString() << "\"";
    lines.push_back(head.str());
    for (int i = 0; i < board.ControlCount(); ++i) {
        tk::TControl* c = board.Controls(i);
        if (!TakesPart(c)) continue;
        const ElementState& st = board.StateOf(c);
        const tk::TFont& f = c->Font();
        std::ostringstream line;
        line << c->Name().toStdString() << " " << c->Left() << "," << c->Top() << " " << c->Width() << "x"
             << c->Height() << " colour " << c->Color() << " hide " << st.Hide << " alert " << st.AlertColor
             << " font " << f.Name().toStdString() << "/" << f.Height() << "/" << f.Color() << "/"
             << int(f.Style()) << "/" << int(f.Charset()) << "/" << int(f.Pitch());
        if (auto* label = qobject_cast<tk::TLabel*>(c)) line << " caption \"" << label->Caption().toStdString() << "\"";
        lines.push_back(line.str());
    }
    return lines;
}

class HostileSettings : public BoardFixture {
protected:
    // The board as it is built on no settings file at all.
    std::vector<std::string> DefaultBoard()
    {
        std::remove(settingsPath.c_str());
        auto snapshot = Snapshot(Build());
        board.reset();
        return snapshot;
    }
};

std::string RandomBytes(std::size_t size, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

TEST_F(HostileSettings, BinaryGarbageGivesTheDefaultBoard)
{
    const auto defaults = DefaultBoard();
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        WriteSettings(RandomBytes(256 * 1024, seed));
        EXPECT_EQ(Snapshot(Build()), defaults) << "seed " << seed;
        board.reset();
    }
}

// Every number the board reads, unreadable: each value its default.
TEST_F(HostileSettings, UnreadableNumbersGiveTheDefaults)
{
    const auto defaults = DefaultBoard();
    const std::vector<std::string> bad = {"abc", "12a", "0x", "0xZZ", "99999999999999999999", "--1", "1e3",
                                          "- 5", "\x01\x02\x7F", "\"\"", "$", "٣"};
    const char* const numericKeys[] = {"Left", "Top", "Width", "Height", "Hide", "BackColor", "Color",
                                       "Font.AlertColor", "Font.Charset", "Font.Color", "Font.Height",
                                       "Font.Pitch", "Font.Size", "Font.Style.Bold", "Font.Style.Italic",
                                       "Font.Style.Underline", "Font.Style.StrikeOut"};
    std::string file = "[Program]\r\nPlan=12a\r\n[Form]\r\nBackColor=0xZZ\r\n";
    std::size_t n = 0;
    TFormMain& probe = Build();
    for (int i = 0; i < probe.ControlCount(); ++i) {
        if (!TakesPart(probe.Controls(i))) continue;
        file += "[Object." + probe.Controls(i)->Name().toStdString() + "]\r\n";
        for (const char* key : numericKeys) file += std::string(key) + "=" + Utf8ToCp1250(bad[n++ % bad.size()]) + "\r\n";
    }
    board.reset();
    WriteSettings(file);
    EXPECT_EQ(Snapshot(Build()), defaults);
}

// The largest and smallest numbers are readable: the board takes them and
// still builds (the sanitizer build watches the arithmetic on them).
TEST_F(HostileSettings, ExtremeNumbersAreTakenWithoutHarm)
{
    std::string file = "[Program]\r\nPlan=-2147483648\r\n";
    for (const char* element : {"EditPlan", "LabelPlan"}) {
        file += std::string("[Object.") + element + "]\r\n";
        for (const char* key : {"Left", "Top", "Font.Height", "BackColor", "Font.Color"}) file += std::string(key) + "=-2147483648\r\n";
        for (const char* key : {"Width", "Height", "Font.Size", "Font.Charset", "Font.Pitch"})
            file += std::string(key) + "=2147483647\r\n";
    }
    WriteSettings(file);
    TFormMain& b = Build();
    EXPECT_EQ(b.EditPlan->Left(), INT32_MIN);
    EXPECT_EQ(b.EditPlan->Width(), INT32_MAX);
    EXPECT_EQ(b.LabelPlan->Top(), INT32_MIN);
    EXPECT_EQ(b.EditPlan->Text(), FormatCount(INT32_MIN));
    b.TimerRunTimer(nullptr);  // a tick with the board so placed
}

TEST_F(HostileSettings, ATenMegabyteLineIsCutAndWhatFollowsIsRead)
{
    WriteSettings("[Program]\r\nVyrobek=" + std::string(10 * 1024 * 1024, 'x') +
                  "\r\nPlan=1234\r\n[Object.LabelPlan]\r\nLeft=77\r\n");
    TFormMain& b = Build();
    EXPECT_EQ(b.EditVyrobek->Text().toStdString(), std::string(ini::kMaxValueLength, 'x'));
    EXPECT_EQ(b.EditPlan->Text(), FormatCount(1234));
    EXPECT_EQ(b.LabelPlan->Left(), 77);
}

TEST_F(HostileSettings, AThousandSectionsBeforeTheBoardsOwn)
{
    std::string file;
    for (int i = 0; i < 1000; ++i) file += "[Sekce " + std::to_string(i) + "]\r\nKlíč=hodnota " + std::to_string(i) + "\r\n";
    // The first of a thousand sections of the same name wins.
    for (int i = 0; i < 1000; ++i) file += "[Object.EditZbyva]\r\nLeft=" + std::to_string(100 + i) + "\r\n";
    file += "[Program]\r\nPlan=77\r\n";
    WriteSettings(Utf8ToCp1250(file));
    TFormMain& b = Build();
    EXPECT_EQ(b.EditZbyva->Left(), 100);
    EXPECT_EQ(b.EditPlan->Text(), FormatCount(77));
}

TEST_F(HostileSettings, MarkupIsShownAsPlainText)
{
    const std::string caption = "<b>Plán</b> <img src=\"/etc/passwd\"> <font color=red>!</font>";
    const std::string page = "<html><body><h1>Vyrobeno</h1><table><tr><td>1</td></tr></table></body></html>";
    const std::string product = "<script>alert(1)</script><i>Kryt</i> &nbsp;<br>šroub";
    WriteSettings(Utf8ToCp1250("[Program]\r\nVyrobek=" + product + "\r\n[Object.LabelPlan]\r\nCaption=" + caption +
                               "\r\n[Object.LabelVyrobeno]\r\nCaption=" + page + "\r\n"));
    TFormMain& b = Build();
    EXPECT_EQ(b.EditVyrobek->Text().toStdString(), product);
    for (auto [label, text] : {std::pair{b.LabelPlan, caption}, std::pair{b.LabelVyrobeno, page}}) {
        EXPECT_EQ(label->Caption().toStdString(), text);
        // Sized to every character of the markup, not to what it would render as.
        const QFontMetrics metrics(label->font());
        EXPECT_GE(label->Width(), metrics.horizontalAdvance(QString::fromStdString(text)) * 9 / 10)
            << label->Name().toStdString();
    }
}

// The port must be a terminal: these are refused before any byte is sent,
// and the operator is told.
struct PortCase {
    const char* name;
    int kind;  // 0 regular file, 1 folder, 2 /dev/null, 3 named pipe
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class HostilePort : public HostileSettings, public testing::WithParamInterface<PortCase> {};

TEST_P(HostilePort, IsNeverOpenedAsThePort)
{
    std::string port;
    const std::string content = "obsah, který se nesmí změnit\n";
    switch (GetParam().kind) {
    case 0:
        port = dir.File("regular");
        WriteFileBytes(port, content);
        break;
    case 1:
        port = dir.File("folder");
        std::filesystem::create_directory(port);
        break;
    case 2:
        port = "/dev/null";
        break;
    case 3:
        port = dir.File("pipe");
        ASSERT_EQ(::mkfifo(port.c_str(), 0600), 0);
        break;
    }
    SetLinkPortForTesting(std::nullopt);  // the board takes the port its settings name
    WriteSettings("[Program]\r\nPort=" + port + "\r\n");
    TFormMain& b = Build();
    EXPECT_EQ(b.PortName, port);
    ASSERT_EQ(startupMessages.size(), 1u);
    EXPECT_EQ(startupMessages[0].text, QStringLiteral("Sériový port nejde otevřít"));
    EXPECT_EQ(startupMessages[0].caption, QStringLiteral("Chyba"));
    EXPECT_FALSE(Link->Started());
    EXPECT_EQ(Link->PortHandle, nullptr);
    if (GetParam().kind == 0) {
        EXPECT_EQ(ReadFileBytes(port), content);
    }
    // The board works on without a link: its counts stand still.
    const QString shown = b.EditVyrobeno->Text();
    b.TimerRunTimer(nullptr);
    EXPECT_EQ(b.EditVyrobeno->Text(), shown);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostilePort,
                         testing::Values(PortCase{"RegularFile", 0}, PortCase{"Folder", 1}, PortCase{"DevNull", 2},
                                         PortCase{"NamedPipe", 3}),
                         [](const testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

} // namespace
