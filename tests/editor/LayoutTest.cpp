/*
 * Checks how the board's layout is saved to and loaded from its settings file. Tests build a
 * board, press its save or load button and compare either the file, split into sections and keys
 * by ParseIni, or the elements, captured as Look records by Snapshot. A restart is played by
 * board.reset() followed by a new build, which loads the file again at start-up. Settings meant
 * for start-up must therefore be written before Build(), and those meant for the load button after
 * it. Order counts in the file comparisons, since a save that rewrites existing keys must leave
 * them in place.
 */
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "settings/Cp1250.h"
#include "settings/IniFile.h"
#include "tests/app/BoardFixture.h"
#include "tests/support/ExtraElements.h"

// Readable failures for geometry.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

struct Section {
    std::string name;
    KeyValues keys; // in file order
};

// The file as a reader of its lines sees it, in order, UTF-8.
std::vector<Section> ParseIni(const std::string& bytes)
{
    std::vector<Section> sections;
    // Decoding comes first so that names and captions compare with the UTF-8 literals of the
    // tests. Splitting afterwards is sound because line ends, brackets and '=' are single bytes in
    // UTF-8 and do not occur inside a longer character.
    const std::string text = Cp1250ToUtf8(bytes);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a line end still counts; pos then passes the end of the text and the
        // loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            // A section that occurs twice gives two entries here, so a save that wrote a duplicate
            // shows up in the count of sections.
            sections.push_back({line.substr(1, line.size() - 2), {}});
        } else if (const std::size_t eq = line.find('='); eq != std::string::npos && !sections.empty()) {
            // The first '=' splits the line, so a value may hold more of them. Keys before the
            // first section are dropped, as are lines without '=', such as comments. Nothing is
            // trimmed.
            sections.back().keys.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return sections;
}

// Gives the first section of exactly this name, or null. The pointer reaches into the vector
// passed in, so that vector must outlive its use; a temporary is good just for the expression it
// stands in.
const Section* FindSection(const std::vector<Section>& sections, const std::string& name)
{
    for (const Section& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

std::vector<std::string> KeysOf(const Section& s)
{
    std::vector<std::string> keys;
    for (const auto& kv : s.keys) keys.push_back(kv.first);
    return keys;
}

// Everything the layout file keeps of one element. An Edit's Color field is
// not among it: it is captured from the built-in font colour at start-up.
struct Look {
    QString name;
    int left, top, width, height;
    std::int32_t hide, alertColor, color;
    tk::TColor background;
    QString caption;
    int charset;
    tk::TColor fontColor;
    int fontHeight;
    QString fontName;
    int pitch;
    tk::TFontStyles style;
    tk::TColor fill; // the lamp or the bar's fill

    // Compares member by member, so a new field joins the comparison by itself. It must still be
    // added by hand to PrintTo, and to Snapshot at the same position, since that fills the record
    // by order.
    bool operator==(const Look&) const = default;
};

void PrintTo(const Look& l, std::ostream* os)
{
    *os << l.name.toStdString() << " at " << l.left << "," << l.top << " " << l.width << "x" << l.height
        << " hide " << l.hide << " alert " << l.alertColor << " color " << l.color << " back " << l.background
        << " caption '" << l.caption.toStdString() << "' font " << l.fontName.toStdString() << "/" << l.charset
        << "/" << l.fontColor << "/" << l.fontHeight << "/" << l.pitch << "/" << l.style << " fill " << l.fill;
}

// Lists the elements in the board's control order, so two snapshots match only if that order
// matches too. Controls that TakesPart rejects are left out.
std::vector<Look> Snapshot(TFormMain& b)
{
    std::vector<Look> looks;
    for (int i = 0; i < b.ControlCount(); ++i) {
        tk::TControl* c = b.Controls(i);
        if (!TakesPart(c)) continue;
        const ElementState& st = b.StateOf(c);
        const tk::TFont& f = c->Font();
        const auto* label = qobject_cast<tk::TLabel*>(c);
        const tk::TShape* fill = FillOf(c);
        // State colours are compared for lamps and bars alone; other kinds get 0, which keeps the
        // captured colour of an Edit from counting as a difference.
        const bool lamp = IsSignalName(c->Name()) || IsBarName(c->Name());
        looks.push_back({c->Name(), c->Left(), c->Top(), c->Width(), c->Height(), st.Hide, st.AlertColor,
                         lamp ? st.Color : 0, c->Color(), label ? label->Caption() : QString(), f.Charset(),
                         f.Color(), f.Height(), f.Name(), f.Pitch(), f.Style(), fill ? fill->BrushColor() : 0});
    }
    return looks;
}

// These lists are in the order the save writes the keys, and the tests compare them in that order.
const std::vector<std::string> kGeometryAndHide = {"Left", "Top", "Width", "Height", "Hide"};
const std::vector<std::string> kFontKeys = {"Font.Charset",   "Font.Color",        "Font.Height",
                                            "Font.Name",      "Font.Pitch",        "Font.Size",
                                            "Font.Style.Bold", "Font.Style.Italic", "Font.Style.Underline",
                                            "Font.Style.StrikeOut"};

std::vector<std::string> Keys(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class LayoutTest : public BoardFixture {
protected:
    // The board with a lamp and a bar on it, as a build of a board that has
    // them would stand: their colours captured, then the layout loaded.
    TFormMain& BuildWithExtras()
    {
        // Build() has already loaded the layout once, before the two extras exist. VizualInit()
        // has to come after both are added, so that it captures their colours and gives them their
        // saved values.
        TFormMain& b = Build();
        signal = AddSignal(b, QStringLiteral("SignalRun"), 20, 1500, 100, 60, tk::clLime);
        bar = AddBar(b, QStringLiteral("BarLoad"), 21, 1600, 100, 40, 300, 50, tk::clYellow, 0x202020);
        b.VizualInit();
        return b;
    }

    static void Save(TFormMain& b) { b.cmdDesktopSave->Click(); }
    static void Load(TFormMain& b) { b.cmdDesktopLoad->Click(); }

    // Reads the file again on each call, so a result kept from before a save does not follow it.
    std::vector<Section> SavedSections() { return ParseIni(ReadFileBytes(settingsPath)); }

    // Both are set by BuildWithExtras() and belong to the board it built. After board.reset() they
    // must not be used until the next build.
    tk::TPanel* signal = nullptr;
    tk::TPanel* bar = nullptr;
};

// ---------------------------------------------------------------- save

TEST_F(LayoutTest, SaveWritesTheBoardThenEveryElementInTheBoardsOrderWithTheKeysOfItsKind)
{
    TFormMain& b = BuildWithExtras();
    // With a Tag in the table but a Name of no known prefix, it takes part in the layout but is
    // saved with geometry and Hide alone.
    auto* plain = new tk::TPanel(&b); // a Tag but no kind
    plain->SetName(QStringLiteral("Gauge"));
    plain->SetTag(22);
    Save(b);

    struct Row {
        const char* section;
        std::vector<std::string> keys;
    };
    const Row rows[] = {
        {"Form", {"BackColor"}},
        {"Object.LabelPlan", Keys({kGeometryAndHide, {"Caption"}, kFontKeys})},
        {"Object.LabelVyrobeno", Keys({kGeometryAndHide, {"Caption"}, kFontKeys})},
        {"Object.LabelZbyva", Keys({kGeometryAndHide, {"Caption"}, kFontKeys})},
        {"Object.EditZbyva", Keys({kGeometryAndHide, {"BackColor", "Font.AlertColor"}, kFontKeys})},
        {"Object.EditVyrobeno", Keys({kGeometryAndHide, {"BackColor", "Font.AlertColor"}, kFontKeys})},
        {"Object.EditPlan", Keys({kGeometryAndHide, {"BackColor", "Font.AlertColor"}, kFontKeys})},
        {"Object.EditCas", Keys({kGeometryAndHide, {"BackColor", "Font.AlertColor"}, kFontKeys})},
        {"Object.EditVyrobek", Keys({kGeometryAndHide, {"BackColor", "Font.AlertColor"}, kFontKeys})},
        {"Object.EditDatum", Keys({kGeometryAndHide, {"BackColor", "Font.AlertColor"}, kFontKeys})},
        {"Object.SignalRun", Keys({kGeometryAndHide, {"Color"}})},
        {"Object.BarLoad", Keys({kGeometryAndHide, {"BackColor", "Color"}})},
        {"Object.Gauge", kGeometryAndHide},
    };
    const std::vector<Section> saved = SavedSections();
    // Has to be an ASSERT, because the loop runs to the size of saved and indexes rows with it.
    ASSERT_EQ(saved.size(), std::size(rows)) << "EditHide (Tag 0) has no section";
    for (std::size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(rows[i].section);
        EXPECT_EQ(saved[i].name, rows[i].section);
        EXPECT_EQ(KeysOf(saved[i]), rows[i].keys);
    }
    // An Edit has 5 geometry and Hide keys, 2 colours and 10 font keys, which makes 17; a label
    // has Caption in place of the two colours, which makes 16. The counts catch a key lost from
    // the shared lists above.
    EXPECT_EQ(rows[4].keys.size(), 17u);
    EXPECT_EQ(rows[1].keys.size(), 16u);
}

// A kind is told by the first characters of the Name, exactly and with
// their case: it decides the menu an element gets and the keys it saves.
TEST_F(LayoutTest, ElementKindsGoByAnExactCaseSensitivePrefix)
{
    TFormMain& b = Build();
    // The values index both keys[] and menus[] below, so the three must keep the same order.
    enum Kind { None, Edit, Label, Signal, Bar };
    struct Row {
        const char* name;
        Kind kind;
    };
    const Row rows[] = {
        // Section names match whatever their case, so no two rows differ
        // by case alone.
        {"Edit", Edit},   {"EditA", Edit},  {"editB", None},   {"EDITC", None},  {"Edi", None},  {"XEdit", None},
        {"Label", Label}, {"label1", None}, {"Labe", None},    {"Signal7", Signal}, {"signal", None},
        {"Signa", None},  {"Barva", Bar},   {"Bar", Bar},      {"barB", None},   {"Ba", None},   {" Bar", None},
    };
    // The Label entry has no Caption: the elements here are panels that just carry a label's name,
    // and the caption is saved for real labels.
    const std::vector<std::string> keys[] = {
        kGeometryAndHide,
        Keys({kGeometryAndHide, {"BackColor", "Font.AlertColor"}, kFontKeys}),
        Keys({kGeometryAndHide, kFontKeys}),
        Keys({kGeometryAndHide, {"Color"}}),
        Keys({kGeometryAndHide, {"BackColor", "Color"}}),
    };
    tk::TPopupMenu* const menus[] = {nullptr, b.PopupMenuEdit, b.PopupMenuLabel, b.PopupMenuSignal, b.PopupMenuBar};
    std::vector<tk::TPanel*> elements;
    for (const Row& row : rows) {
        auto* e = new tk::TPanel(&b);
        e->SetName(QString::fromLatin1(row.name));
        // Gives the tags 30 to 46, distinct so that the elements do not share a state, and below
        // 64, where the table ends.
        e->SetTag(30 + static_cast<int>(elements.size()));
        if (row.kind == Signal || row.kind == Bar) new tk::TShape(e); // the lamp or the fill
        b.AttachElement(e);
        elements.push_back(e);
    }
    Save(b);
    const std::vector<Section> saved = SavedSections();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(elements[i]->PopupMenu(), menus[rows[i].kind]);
        const Section* s = FindSection(saved, std::string("Object.") + rows[i].name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(KeysOf(*s), keys[rows[i].kind]);
    }
}

TEST_F(LayoutTest, SaveOfTheBuiltInLayoutWritesTheDocumentedValues)
{
    TFormMain& b = Build();
    Save(b);
    const std::vector<Section> saved = SavedSections();

    // The size is the height in points at 96 dpi: 160*72/96 = 120, and for the label below
    // 80*72/96 = 60. Font.Color 16777215 is 0xFFFFFF, white.
    const KeyValues editPlan = {
        {"Left", "451"},          {"Top", "184"},          {"Width", "520"},
        {"Height", "180"},        {"Hide", "0"},           {"BackColor", "32"},
        {"Font.AlertColor", "0"}, {"Font.Charset", "2"},   {"Font.Color", "16777215"},
        {"Font.Height", "-160"},  {"Font.Name", "7 Segment"}, {"Font.Pitch", "0"},
        {"Font.Size", "120"},     {"Font.Style.Bold", "0"}, {"Font.Style.Italic", "0"},
        {"Font.Style.Underline", "0"}, {"Font.Style.StrikeOut", "0"},
    };
    const Section* s = FindSection(saved, "Object.EditPlan");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->keys, editPlan);

    // Width and height come from the board itself, because a label sizes itself by its caption and
    // the result depends on the fonts of the machine.
    const KeyValues labelPlan = {
        {"Left", "208"},
        {"Top", "224"},
        {"Width", std::to_string(b.LabelPlan->Width())},
        {"Height", std::to_string(b.LabelPlan->Height())},
        {"Hide", "0"},
        {"Caption", "Plán"},
        {"Font.Charset", "238"},
        {"Font.Color", "16777215"},
        {"Font.Height", "-80"},
        {"Font.Name", "Arial"},
        {"Font.Pitch", "0"},
        {"Font.Size", "60"},
        {"Font.Style.Bold", "0"},
        {"Font.Style.Italic", "0"},
        {"Font.Style.Underline", "0"},
        {"Font.Style.StrikeOut", "0"},
    };
    s = FindSection(saved, "Object.LabelPlan");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->keys, labelPlan);

    s = FindSection(saved, "Object.EditVyrobek");
    ASSERT_NE(s, nullptr);
    // Index 13 is the bold flag: 5 geometry and Hide keys, 2 colours and 6 font keys come before
    // it.
    EXPECT_EQ(s->keys.at(13), (std::pair<std::string, std::string>{"Font.Style.Bold", "1"}));
    // The Windows-1250 bytes of the caption, not its UTF-8.
    EXPECT_NE(ReadFileBytes(settingsPath).find("Caption=Pl\xE1n\r\n"), std::string::npos);
}

TEST_F(LayoutTest, FailedSaveIsShownAndWritesNothing)
{
    // The folder does not exist and the save does not create it, so the very first write fails.
    // The path is set before Build(), which already reads the settings.
    const std::string path = dir.File("missing/board.ini");
    SetBoardSettingsPathForTesting(path);
    TFormMain& b = Build();
    Save(b);
    ASSERT_EQ(messages.size(), 1u) << "the save ends at its first write";
    EXPECT_EQ(messages[0].text, QString::fromStdString("Unable to write to " + path + "."));
    EXPECT_EQ(messages[0].caption, QStringLiteral("Morvex Counter"));
    EXPECT_EQ(messages[0].icon, tk::mbIconStop);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

// Every key of the file in file order, with its section and value.
std::vector<std::string> KeyLines(const std::vector<Section>& sections)
{
    std::vector<std::string> lines;
    for (const Section& s : sections)
        for (const auto& [key, value] : s.keys) lines.push_back(s.name + "/" + key + "=" + value);
    return lines;
}

TEST_F(LayoutTest, SaveThatFailsPartWayKeepsTheKeysWrittenBeforeAndWritesNoneAfter)
{
    TFormMain& b = BuildWithExtras();
    // Takes the fault away on every way out, also when an ASSERT returns early. The lambdas below
    // refer to locals of this test and would otherwise be called after those are gone.
    struct NoFault {
        ~NoFault() { SetIniWriteFaultForTesting({}); }
    } restore;
    // Into a new file every write adds one key, so the file's keys in order
    // are the writes in order.
    int writes = 0;
    // Counts the write and then returns false, so nothing fails in this first, complete save. It
    // gives the list of keys that the failing saves are measured against.
    SetIniWriteFaultForTesting([&] { return ++writes, false; });
    Save(b);
    const int total = writes;
    const std::vector<std::string> all = KeyLines(SavedSections());
    ASSERT_EQ(all.size(), std::size_t(total));

    // Write 1 is the board's BackColor, 2 to 6 are the geometry and Hide of the first label, and 7
    // is its caption, so the failures fall on both sides of a change of section and of key group.
    // The complete save has 1 + 3*16 + 6*17 + 6 + 7 = 164 writes, so the middle one is 82 and must
    // leave 81 keys.
    for (const int failing : {1, 2, 6, 7, total / 2, total}) {
        SCOPED_TRACE(failing);
        // Without this the keys of the save before would still be there, and the file could not
        // show where the writing stopped.
        std::filesystem::remove(settingsPath);
        messages.clear();
        writes = 0;
        SetIniWriteFaultForTesting([&] { return ++writes == failing; });
        Save(b);
        EXPECT_EQ(writes, failing) << "no write after the failing one";
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, QString::fromStdString("Unable to write to " + settingsPath + "."));
        const std::vector<std::string> kept(all.begin(), all.begin() + (failing - 1));
        EXPECT_EQ(KeyLines(SavedSections()), kept);
    }
}

TEST_F(LayoutTest, SectionsOfElementsTheBoardLacksAreKept)
{
    // The comment line and the two keys must come back byte for byte, which is why the text is
    // searched in the raw file and not in the parsed sections.
    const std::string gone = "[Object.EditGone]\r\n; line 2 was taken down\r\nLeft=5\r\nFont.Name=Arial\r\n";
    WriteSettings("[Program]\r\nPlan=7\r\n" + gone + "[Form]\r\nBackColor=0\r\n");
    TFormMain& b = Build();
    b.EditCas->SetLeft(900);
    Save(b);
    const std::string after = ReadFileBytes(settingsPath);
    EXPECT_NE(after.find(gone), std::string::npos) << after;
    // The file had no section for EditCas, so its keys are added in save order and Left is the
    // first.
    EXPECT_EQ(FindSection(ParseIni(after), "Object.EditCas")->keys.at(0).second, "900");
}

// ---------------------------------------------------------------- round trip

TEST_F(LayoutTest, SaveRestartAndStartUpLoadGiveBackEveryElement)
{
    TFormMain& b = BuildWithExtras();
    b.SetColor(0x102030);
    int n = 0;
    for (int i = 0; i < b.ControlCount(); ++i) {
        tk::TControl* c = b.Controls(i);
        if (!TakesPart(c)) continue;
        ++n;
        const QString name = c->Name();
        ElementState& st = b.StateOf(c);
        // Runs through 1, 0, 5, 1, 0, 5, so both flagged values and the unflagged one are tried.
        st.Hide = n % 3 == 0 ? 5 : n % 2;
        if (auto* l = qobject_cast<tk::TLabel*>(c)) l->SetCaption(QStringLiteral("Štítek č. %1 & spol.").arg(n));
        if (IsEditName(name) || IsLabelName(name)) {
            tk::TFont& f = c->Font();
            f.SetName(QStringLiteral("DejaVu Sans"));
            f.SetCharset(static_cast<std::uint8_t>(n));
            f.SetColor(0x010203 * n);
            // Heights are 24 to 56 in steps of 8, which are 18, 24, 30, 36 and 42 points exactly.
            // A height such as 14 is 10.5 points and would come back changed.
            f.SetHeight(-(24 + 8 * (n % 5))); // heights whose sizes give them back
            f.SetPitch(static_cast<std::uint8_t>(n % 3));
            f.SetStyle(static_cast<tk::TFontStyles>(n % 16));
        }
        if (IsEditName(name)) {
            st.AlertColor = 0x0000A0 + n;
            c->SetColor(0x000100 * n);
        }
        if (IsBarName(name)) c->SetColor(0x303030);
        if (IsSignalName(name) || IsBarName(name)) {
            st.Color = 0x00C000 + n;
            // A load lights the fill in the element's full colour, so a fill left at another
            // colour would not be given back and the snapshots would differ.
            FillOf(c)->SetBrushColor(st.Color);
        }
        // After caption and font, so the label keeps a size of its own.
        c->SetBounds(10 * n, 20 * n + 3, 100 + n, 50 + n);
    }
    // Three labels, six edits, the lamp and the bar. If fewer took part, the comparison would pass
    // without having tested them.
    ASSERT_EQ(n, 11);
    Save(b);
    ASSERT_TRUE(messages.empty());
    const std::vector<Look> saved = Snapshot(b);
    const std::string file = ReadFileBytes(settingsPath);

    // The old board has to go before the new one is built, as in a real restart. The snapshot and
    // the file bytes are taken before this point.
    board.reset();
    TFormMain& again = BuildWithExtras();
    EXPECT_EQ(Snapshot(again), saved);
    EXPECT_EQ(again.Color(), 0x102030);
    EXPECT_EQ(ReadFileBytes(settingsPath), file) << "start-up writes nothing";
}

TEST_F(LayoutTest, LoadWithoutLayoutChangesNothingButHide)
{
    // The case without a file must come first, since the second one creates it. The cast gives
    // both entries the one type that the loop needs.
    for (const char* content : {static_cast<const char*>(nullptr), "[Program]\r\nPlan=5\r\n"}) {
        SCOPED_TRACE(content ? "file without element sections" : "no file");
        if (content) WriteSettings(content);
        TFormMain& b = BuildWithExtras();
        b.SetColor(0x123456);
        for (int i = 0; i < b.ControlCount(); ++i)
            if (TakesPart(b.Controls(i))) b.StateOf(b.Controls(i)).Hide = i % 2 ? 1 : 5;
        std::vector<Look> expected = Snapshot(b);
        // Hide is the one value that a load resets when its key is missing, here from 1 or 5 to 0;
        // the rest keeps what the board holds at that moment.
        for (Look& l : expected) l.hide = 0;

        Load(b);
        EXPECT_EQ(Snapshot(b), expected);
        EXPECT_EQ(b.Color(), 0x123456);
        EXPECT_EQ(std::filesystem::exists(settingsPath), content != nullptr) << "a load creates no file";
        board.reset();
    }
}

// ---------------------------------------------------------------- load

TEST_F(LayoutTest, CaptureTakesTheBuiltInColoursBeforeTheLoad)
{
    WriteSettings("[Object.EditPlan]\r\nFont.Color=255\r\n[Object.LabelPlan]\r\nFont.Color=255\r\n"
                  "[Object.SignalRun]\r\nLeft=3\r\n");
    {
        TFormMain& b = Build();
        EXPECT_EQ(b.EditPlan->Font().Color(), 255);
        // If the colour were captured after the load, it would be the 255 of the file.
        EXPECT_EQ(b.StateOf(b.EditPlan).Color, tk::clWhite) << "an Edit's normal colour is the built-in one";
        EXPECT_EQ(b.StateOf(b.EditZbyva).Color, tk::clRed);
        EXPECT_EQ(b.StateOf(b.LabelPlan).Color, 0);
        EXPECT_EQ(b.ElementStates[0].Color, 0);
        board.reset();
    }
    TFormMain& b = BuildWithExtras();
    // Shows that the file was applied to the lamp. Its section has no Color key, so the checks
    // below see the default and not a load that failed to run.
    EXPECT_EQ(signal->Left(), 3);
    EXPECT_EQ(b.StateOf(signal).Color, tk::clLime) << "the lamp's built colour is the default";
    EXPECT_EQ(FillOf(signal)->BrushColor(), tk::clLime);
    EXPECT_EQ(b.StateOf(bar).Color, tk::clYellow);
}

TEST_F(LayoutTest, FontValuesAreAppliedAsTheFontRecordTakesThem)
{
    struct Row {
        const char* keys;
        int height, charset, pitch;
    };
    // EditPlan is built with -160 (120 pt), character set 2, pitch 0.
    const Row rows[] = {
        {"Font.Height=-14", -15, 2, 0}, // through 11 pt
        {"Font.Height=-14\r\nFont.Size=20", -27, 2, 0},
        {"Font.Size=9", -12, 2, 0},
        {"Font.Height=-160\r\nFont.Size=120", -160, 2, 0},
        {"Font.Charset=494\r\nFont.Pitch=258", -160, 238, 2},
        {"Font.Charset=abc\r\nFont.Height=\r\nFont.Pitch=1x", -160, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        WriteSettings(std::string("[Object.EditPlan]\r\n") + row.keys + "\r\n");
        TFormMain& b = Build();
        EXPECT_EQ(b.EditPlan->Font().Height(), row.height);
        EXPECT_EQ(b.EditPlan->Font().Charset(), row.charset);
        EXPECT_EQ(b.EditPlan->Font().Pitch(), row.pitch);
        EXPECT_EQ(b.EditPlan->Font().Name(), QStringLiteral("7 Segment"));
        board.reset();
    }
}

TEST_F(LayoutTest, StyleFlagsThatAreNoNumberLeaveTheStyle)
{
    struct Row {
        const char* element;
        const char* value;
        bool bold;
    };
    // EditVyrobek is built bold and EditPlan is not, so "true" is tried against both and must
    // leave each as it was, as must an empty value. A number counts as set when it is not 0, so 2
    // gives bold.
    const Row rows[] = {
        {"EditVyrobek", "true", true}, {"EditPlan", "true", false}, {"EditPlan", "2", true},
        {"EditVyrobek", "0", false},   {"EditVyrobek", "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.element) + " " + row.value);
        WriteSettings(std::string("[Object.") + row.element + "]\r\nFont.Style.Bold=" + row.value +
                      "\r\nFont.Style.Underline=1\r\n");
        TFormMain& b = Build();
        const tk::TFont& f = b.findChild<tk::TControl*>(QString::fromLatin1(row.element))->Font();
        EXPECT_EQ((f.Style() & tk::fsBold) != 0, row.bold);
        // The underline flag in the same section must still be applied, and no other style may
        // appear beside it.
        EXPECT_EQ(f.Style() & ~tk::fsBold, tk::fsUnderline);
        board.reset();
    }
}

TEST_F(LayoutTest, HideOfFiveStaysFive)
{
    WriteSettings("[Object.EditCas]\r\nHide=5\r\n");
    TFormMain& b = Build();
    EXPECT_EQ(b.StateOf(b.EditCas).Hide, 5);
    EXPECT_EQ(b.StateOf(b.EditDatum).Hide, 0);
    Save(b);
    const std::vector<Section> saved = SavedSections();
    const KeyValues& keys = FindSection(saved, "Object.EditCas")->keys;
    // Hide was the section's one key, so it stays at index 0 and the keys the save adds come after
    // it. Added in the usual order it would stand behind the geometry.
    EXPECT_EQ(keys.at(0), (std::pair<std::string, std::string>{"Hide", "5"})) << "rewritten in its place";
    EXPECT_EQ(std::count(keys.begin(), keys.end(), std::pair<std::string, std::string>{"Hide", "5"}), 1);
}

TEST_F(LayoutTest, SavedGeometryWinsOverTheSizeALabelTakesFromItsCaption)
{
    // The escapes are Windows-1250 bytes, as in a real file. Height -40 and size 30 describe the
    // same font, so neither changes the other. Left and Top are missing, so the label must keep
    // its built-in 208 and 224.
    WriteSettings("[Object.LabelPlan]\r\nCaption=Pl\xE1n sm\xECny\r\nFont.Height=-40\r\nFont.Size=30\r\n"
                  "Width=500\r\nHeight=120\r\n"
                  "[Object.LabelZbyva]\r\nCaption=Zb\xFDv\xE1 kus\xF9\r\n");
    TFormMain& b = Build();
    EXPECT_EQ(b.LabelPlan->Caption(), QStringLiteral("Plán směny"));
    EXPECT_EQ(b.LabelPlan->Font().Height(), -40);
    EXPECT_EQ(QRect(b.LabelPlan->Left(), b.LabelPlan->Top(), b.LabelPlan->Width(), b.LabelPlan->Height()),
              QRect(208, 224, 500, 120));
    // Without saved geometry the label keeps its place and takes the size
    // of its new caption.
    EXPECT_EQ(b.LabelZbyva->Caption(), QStringLiteral("Zbývá kusů"));
    EXPECT_EQ(QPoint(b.LabelZbyva->Left(), b.LabelZbyva->Top()), QPoint(168, 680));
    EXPECT_EQ(QSize(b.LabelZbyva->Width(), b.LabelZbyva->Height()), b.LabelZbyva->CaptionExtent());
}

TEST_F(LayoutTest, LoadLightsLampAndBarInFullAndLeavesTheFillWhereItWas)
{
    TFormMain& b = BuildWithExtras();
    tk::TShape* lamp = FillOf(signal);
    tk::TShape* fill = FillOf(bar);
    // Starts from a dimmed lamp, so the full colour afterwards must come from the load.
    lamp->SetBrushColor(DimColor(tk::clLime)); // as idle or an alert leaves it
    const QRect fillBefore(fill->Left(), fill->Top(), fill->Width(), fill->Height());
    // Written after the build, so the button's load brings these values in and not start-up.
    // 16711680 is 0xFF0000 and 4210752 is 0x404040.
    WriteSettings("[Object.SignalRun]\r\nColor=255\r\n"
                  "[Object.BarLoad]\r\nHeight=200\r\nColor=16711680\r\nBackColor=4210752\r\n");
    Load(b);
    EXPECT_EQ(b.StateOf(signal).Color, 255);
    EXPECT_EQ(lamp->BrushColor(), 255);
    EXPECT_EQ(b.StateOf(bar).Color, 0xFF0000);
    EXPECT_EQ(fill->BrushColor(), 0xFF0000);
    EXPECT_EQ(bar->Color(), 0x404040);
    EXPECT_EQ(bar->Height(), 200);
    // The bar shrinks from 300 to 200, but the load does not fit the fill to the new height.
    EXPECT_EQ(QRect(fill->Left(), fill->Top(), fill->Width(), fill->Height()), fillBefore);
}

TEST_F(LayoutTest, ControlsWithTagsOutsideTheTableTakeNoPart)
{
    TFormMain& b = Build();
    // Tags 64 and -1 are the first values past either end of the table. Both names have a known
    // prefix, so it is the tag alone that keeps these controls out.
    auto* wide = new tk::TPanel(&b);
    wide->SetName(QStringLiteral("EditWide"));
    wide->SetTag(64);
    wide->SetBounds(1, 2, 3, 4);
    auto* negative = new tk::TLabel(&b);
    negative->SetName(QStringLiteral("LabelNegative"));
    negative->SetTag(-1);
    negative->SetBounds(5, 6, 7, 8);
    WriteSettings("[Object.EditWide]\r\nLeft=100\r\nHide=1\r\n[Object.LabelNegative]\r\nLeft=100\r\n");
    Load(b);
    EXPECT_EQ(wide->Left(), 1);
    EXPECT_EQ(negative->Left(), 5);
    // A save keeps the sections it does not write, so the two written above would still be found
    // if the file were not emptied first.
    WriteSettings("");
    Save(b);
    const std::vector<Section> saved = SavedSections();
    EXPECT_EQ(FindSection(saved, "Object.EditWide"), nullptr);
    EXPECT_EQ(FindSection(saved, "Object.LabelNegative"), nullptr);
    // Shows that the save did run; after a save that wrote nothing, the two checks above would
    // pass as well.
    EXPECT_NE(FindSection(saved, "Object.EditPlan"), nullptr);
}

// ---------------------------------------------------------------- a file from the Windows board

TEST_F(LayoutTest, FileOfTheWindowsBoardLoadsAsWrittenAndSavesOnlyWhatChanged)
{
    // Windows-1250, CR LF, written key by key as the Windows board writes.
    const std::string original =
        ReadFileBytes((std::filesystem::path(__FILE__).parent_path() / "data" / "windows-board.ini").string());
    // An empty original would turn the comparisons of the file with itself into a test of nothing.
    ASSERT_FALSE(original.empty());
    WriteSettings(original);

    TFormMain& b = Build();
    EXPECT_EQ(b.Color(), 0x404040);
    EXPECT_EQ(b.LabelZbyva->Caption(), QStringLiteral("Zbývá kusů"));
    EXPECT_EQ(QRect(b.LabelZbyva->Left(), b.LabelZbyva->Top(), b.LabelZbyva->Width(), b.LabelZbyva->Height()),
              QRect(96, 680, 372, 89));
    EXPECT_EQ(b.LabelZbyva->Font().Style(), tk::fsItalic);
    EXPECT_EQ(b.StateOf(b.LabelZbyva).Hide, 1);
    EXPECT_EQ(b.EditVyrobek->Top(), 10);
    EXPECT_EQ(b.EditVyrobek->Font().Style(), tk::fsBold);
    EXPECT_EQ(b.StateOf(b.EditVyrobeno).AlertColor, 255);
    EXPECT_EQ(b.StateOf(b.EditDatum).Hide, 1);

    // Loading again on top of the start-up load must not touch the file either.
    Load(b);
    EXPECT_EQ(ReadFileBytes(settingsPath), original);
    // Every value the board holds is the file's: a save changes no byte.
    Save(b);
    EXPECT_EQ(ReadFileBytes(settingsPath), original);

    b.EditCas->SetLeft(1000);
    b.StateOf(b.EditDatum).Hide = 0;
    Save(b);
    std::string expected = original;
    // An ASSERT inside the lambda leaves just the lambda, not the test; the comparison of the
    // whole file then fails as well.
    auto replace = [&expected](const std::string& from, const std::string& to) {
        const std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    // The search takes the first match, so the text begins at the section header. Hide=1 alone
    // would not do, because LabelZbyva has it too.
    replace("[Object.EditCas]\r\nLeft=1064\r\n", "[Object.EditCas]\r\nLeft=1000\r\n");
    replace("[Object.EditDatum]\r\nLeft=1040\r\nTop=408\r\nWidth=361\r\nHeight=81\r\nHide=1\r\n",
            "[Object.EditDatum]\r\nLeft=1040\r\nTop=408\r\nWidth=361\r\nHeight=81\r\nHide=0\r\n");
    EXPECT_EQ(ReadFileBytes(settingsPath), expected);
    EXPECT_TRUE(messages.empty());
}

} // namespace
