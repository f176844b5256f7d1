#include "settings/IniFile.h"

#include "TempFolder.h"
#include "settings/Program.h"
#include "toolkit/Exception.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

using IniFileTest = TempFolderTest;

// A process number no running process has; 0 if none was found.
pid_t GonePid()
{
    for (pid_t candidate = 4000000; candidate > 300000; candidate -= 9973)
        if (kill(candidate, 0) != 0 && errno == ESRCH) return candidate;
    return 0;
}

TEST_F(IniFileTest, ReadsAHandMadeWindows1250File)
{
    const std::string u3000 = [] { std::string s; for (int i = 0; i < 3000; ++i) s += "\xF9"; return s; }();
    Put("; made by hand\r\n"
        "[PROGRAM]\r\n"
        " vyrobek = \"    Po\xE8\xEDtadlo kus\xF9\"\r\n"
        "Port=\r\n"
        "[Object.LabelPlan]\r\n"
        "Caption=Pl\xE1n\r\n"
        "Long=" + u3000 + "\r\n");
    const TIniFile ini(path);

    EXPECT_EQ(ini.ReadString("Program", "Vyrobek", "x"), "    Počítadlo kusů");
    EXPECT_EQ(ini.ReadString("Object.LabelPlan", "Caption", "x"), "Plán");
    EXPECT_EQ(ini.ReadString("Program", "Port", "COM1"), "");   // present but empty
    EXPECT_EQ(ini.ReadString("Program", "Missing", "COM1"), "COM1");
    EXPECT_EQ(ini.ReadString("Nowhere", "Port", "COM1"), "COM1");

    std::string cut;
    for (int i = 0; i < 2047; ++i) cut += "ů";   // characters, not bytes
    EXPECT_EQ(ini.ReadString("Object.LabelPlan", "Long", ""), cut);
}

TEST_F(IniFileTest, ReadsIntegersAndFlags)
{
    struct Case {
        const char* text;
        std::optional<std::int32_t> value; // nullopt: the default
    };
    const Case cases[] = {
        {"abc", std::nullopt},
        {"0x10", 16},
        {"$1F", 31},
        {"+7", 7},
        {"010", 10},
        {"2147483648", std::nullopt},
        {"-2147483648", INT_MIN},
        {"$FFFFFFFF", -1},
        {"0x80000000", INT_MIN},
        {"-$10", std::nullopt},
        {"true", std::nullopt},
        {"2", 2},
        {"5", 5},
        {"0", 0},
        {"-5", -5},
        {"", std::nullopt},
        {"   12", 12},
        {"12abc", std::nullopt},
        {"1.5", std::nullopt},
        {"\"5\"", 5},                   // quotes go before the number is read
    };
    const TIniFile ini(path);
    for (const Case& c : cases) {
        Put("[Program]\r\nPlan=" + std::string(c.text) + "\r\n");
        EXPECT_EQ(ini.ReadInteger("Program", "Plan", -99), c.value.value_or(-99)) << c.text;
        EXPECT_EQ(ini.ReadBool("Program", "Plan", true), c.value ? *c.value != 0 : true) << c.text;
        EXPECT_EQ(ini.ReadBool("Program", "Plan", false), c.value ? *c.value != 0 : false) << c.text;
    }
    EXPECT_EQ(ini.ReadInteger("Program", "Missing", 7), 7);
    EXPECT_TRUE(ini.ReadBool("Program", "Missing", true));
}

TEST_F(IniFileTest, TextsReadBackUnchanged)
{
    TIniFile ini(path);
    const std::string texts[] = {
        DefaultProductText(), "   Díl 42 ", "trailing ", "\"quoted\"", "'", "\"", "it's",
        "Zbývá", "", " ", "a=b;c", "€ 5",
    };
    for (const std::string& t : texts) {
        ini.WriteString("Program", "Vyrobek", t);
        EXPECT_EQ(TIniFile(path).ReadString("Program", "Vyrobek", "default"), t) << "[" << t << "]";
    }
    // A line break would split the file: it is stored as a blank.
    ini.WriteString("Program", "Vyrobek", "two\nlines");
    EXPECT_EQ(ini.ReadString("Program", "Vyrobek", ""), "two lines");
}

TEST_F(IniFileTest, WritesANewFileAsWindows1250WithCrLf)
{
    TIniFile ini(path);
    ini.WriteString("Object.LabelPlan", "Caption", "Plán");
    ini.WriteInteger("Program", "Plan", -5);
    ini.WriteBool("Object.LabelPlan", "Font.Style.Bold", true);
    ini.WriteBool("Object.LabelPlan", "Font.Style.Italic", false);
    EXPECT_EQ(Get(), "[Object.LabelPlan]\r\n"
                     "Caption=Pl\xE1n\r\n"
                     "Font.Style.Bold=1\r\n"
                     "Font.Style.Italic=0\r\n"
                     "[Program]\r\n"
                     "Plan=-5\r\n");

    const mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

TEST_F(IniFileTest, KeepsForeignLinesAndLineEndsAcrossWrites)
{
    const std::string before =
        "; comment kept\n"
        "[Object.Gone]\n"
        "Left = 5 \n"
        "\x01\xFF\0binary\n"s
        "[Form]\n"
        "backcolor=0\n"
        "; trailing comment of Form\n"
        "\n"
        "[Object.EditPlan]\r\n"
        "Left=1";
    Put(before);
    TIniFile ini(path);
    ini.WriteInteger("Form", "BackColor", 255);
    ini.WriteInteger("Form", "Extra", 1);
    ini.WriteInteger("Object.EditPlan", "Top", 2);
    ini.WriteInteger("Object.EditPlan", "Left", 3);
    ini.WriteString("Object.New", "Caption", "Zbývá");
    EXPECT_EQ(Get(), "; comment kept\n"
                     "[Object.Gone]\n"
                     "Left = 5 \n"
                     "\x01\xFF\0binary\n"s
                     "[Form]\n"
                     "backcolor=255\n"
                     "Extra=1\n"
                     "; trailing comment of Form\n"
                     "\n"
                     "[Object.EditPlan]\r\n"
                     "Left=3\n"
                     "Top=2\n"
                     "[Object.New]\n"
                     "Caption=Zb\xFDv\xE1\n");
}

TEST_F(IniFileTest, EveryReadSeesTheFileAsItIsNow)
{
    TIniFile ini(path);
    ini.WriteInteger("Program", "Plan", 100);
    EXPECT_EQ(ini.ReadInteger("Program", "Plan", 0), 100);
    Put("[Program]\r\nPlan=250\r\n");   // edited by hand while the board runs
    EXPECT_EQ(ini.ReadInteger("Program", "Plan", 0), 250);
    fs::remove(path);
    EXPECT_EQ(ini.ReadInteger("Program", "Plan", 0), 0);
}

// The store keeps the bytes it last wrote in place of reading them back, yet
// a change made by any other hand, however quick and however alike in size,
// is seen by the next read and kept by the next write.
TEST_F(IniFileTest, AChangeByAnotherHandIsSeenThoughTheStoreKeepsWhatItWrote)
{
    const std::string edited = "[Program]\r\nPlan=250\r\nPort=COM9\r\n";
    struct Row {
        const char* what;
        std::function<void(const std::string&)> edit;
    };
    const Row rows[] = {
        {"rewritten in place, same size", [](const std::string& p) { WriteFileBytes(p, "[Program]\r\nPlan=250\r\nPort=COM9\r\n"); }},
        {"rewritten in place, longer", [](const std::string& p) { WriteFileBytes(p, "[Program]\r\nPlan=250\r\nPort=COM9\r\n\r\n"); }},
        {"replaced by a new file of the same size",
         [](const std::string& p) {
             WriteFileBytes(p + ".new", "[Program]\r\nPlan=250\r\nPort=COM9\r\n");
             fs::rename(p + ".new", p);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(path);
        TIniFile ini(path);
        TIniFile::TBatch batch(ini);
        ini.WriteInteger("Program", "Plan", 100);
        ini.WriteString("Program", "Port", "COM1");
        ASSERT_EQ(Get().size(), edited.size());
        row.edit(path);
        EXPECT_EQ(ini.ReadInteger("Program", "Plan", 0), 250);
        ini.WriteString("Program", "Vyrobek", "X");
        batch.Commit();
        EXPECT_EQ(ini.ReadString("Program", "Port", ""), "COM9");
        EXPECT_NE(Get().find("Plan=250\r\nPort=COM9\r\nVyrobek=X\r\n"), std::string::npos) << Get();
    }
}

// A layout save writes in a batch: each key is in the file for any reader
// when its write returns, and the disk is waited for once, at the end, whose
// failure fails the command.
TEST_F(IniFileTest, ABatchPutsEachKeyInTheFileAndRaisesAFailedFlushAtItsEnd)
{
    {
        const std::string before = "[Program]\r\nPlan=7\r\n";
        Put(before);
        TIniFile ini(path);
        TIniFile::TBatch batch(ini);
        for (int k = 0; k < 20; ++k) {
            ini.WriteInteger("Object.A", "Key" + std::to_string(k), k);
            EXPECT_EQ(TIniFile(path).ReadInteger("Object.A", "Key" + std::to_string(k), -1), k);
        }
        // Until the batch is on disk, the file as it was stays beside it.
        const std::string guard = "counter.ini.old" + std::to_string(getpid());
        EXPECT_EQ(Entries(dir), (std::set<std::string>{"counter.ini", guard}));
        EXPECT_EQ(Get(dir + "/" + guard), before);
        batch.Commit();
        EXPECT_EQ(Entries(dir), std::set<std::string>{"counter.ini"});
        EXPECT_EQ(TIniFile(path).ReadInteger("Program", "Plan", 0), 7);
    }

    const std::string folder = dir + "/gone";
    fs::create_directory(folder);
    TIniFile ini(folder + "/counter.ini");
    TIniFile::TBatch batch(ini);
    ini.WriteInteger("Program", "Plan", 1);
    fs::remove_all(folder);
    try {
        batch.Commit();
        FAIL() << "the flush of a removed folder succeeded";
    } catch (const tk::EIniFileException& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + folder + "/counter.ini").c_str());
    }
}

// What a batch cut short leaves, as the next store to use the file finds it:
// after a power cut the file can be empty, its last form never written out,
// and the form flushed before the batch comes back; after a kill the file is
// whole and stays.
TEST_F(IniFileTest, TheFormBeforeACutBatchComesBackOnlyWhenTheFileWasLost)
{
    const pid_t gone = GonePid();
    ASSERT_NE(gone, 0);
    const std::string flushed = "[Program]\r\nPlan=7\r\n", cut = "[Program]\r\nPlan=8\r\n";
    struct Row {
        const char* what;
        std::optional<std::string> file;
        pid_t writer;
        int plan;
        bool guardStays;
    };
    const Row rows[] = {
        {"empty file, writer gone", "", gone, 7, false},
        {"no file, writer gone", std::nullopt, gone, 7, false},
        {"whole file, writer gone", cut, gone, 8, false},
        {"whole file, writer running", cut, 1, 8, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(path);
        if (row.file) Put(*row.file);
        const std::string guard = "counter.ini.old" + std::to_string(row.writer);
        Put(dir + "/" + guard, flushed);
        EXPECT_EQ(TIniFile(path).ReadInteger("Program", "Plan", 0), row.plan);
        EXPECT_EQ(Entries(dir).count(guard), row.guardStays ? 1u : 0u);
        fs::remove(dir + "/" + guard);
    }
}

// A write that fails inside a batch ends it there, the keys before it kept.
TEST_F(IniFileTest, AFailedWriteInABatchKeepsTheKeysBeforeIt)
{
    TIniFile ini(path);
    int writes = 0;
    SetIniWriteFaultForTesting([&] { return ++writes == 3; });
    try {
        TIniFile::TBatch batch(ini);
        for (int k = 0; k < 5; ++k) ini.WriteInteger("Object.A", "Key" + std::to_string(k), k);
        batch.Commit();
        ADD_FAILURE() << "the batch went through its failing write";
    } catch (const tk::EIniFileException& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
    }
    SetIniWriteFaultForTesting({});
    EXPECT_EQ(Get(), "[Object.A]\r\nKey0=0\r\nKey1=1\r\n");
    EXPECT_EQ(Entries(dir), std::set<std::string>{"counter.ini"});
}

TEST_F(IniFileTest, CreatingAndReadingTouchNoFile)
{
    const TIniFile ini(dir + "/missing/counter.ini");
    EXPECT_EQ(ini.FileName(), dir + "/missing/counter.ini");
    EXPECT_EQ(ini.ReadString("Program", "Port", "COM1"), "COM1");
    const TIniFile beside(path);
    EXPECT_EQ(beside.ReadInteger("Program", "Plan", 3), 3);
    EXPECT_TRUE(Entries(dir).empty());
}

TEST_F(IniFileTest, AFailedWriteRaisesAndChangesNothing)
{
    const std::string missing = dir + "/missing/counter.ini";
    TIniFile inMissingFolder(missing);
    try {
        inMissingFolder.WriteInteger("Program", "Plan", 1);
        FAIL() << "the write into a missing folder succeeded";
    } catch (const tk::EIniFileException& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + missing).c_str());
    }
    EXPECT_TRUE(Entries(dir).empty());

    // A directory where the file should be: reads give defaults, writes fail.
    fs::create_directory(path);
    Put(path + "/inside", "x");
    TIniFile onDirectory(path);
    EXPECT_EQ(onDirectory.ReadString("Program", "Port", "COM1"), "COM1");
    try {
        onDirectory.WriteString("Program", "Vyrobek", "abc");
        FAIL() << "the write over a directory succeeded";
    } catch (const tk::EIniFileException& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
    }
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(Entries(path), std::set<std::string>{"inside"});
    EXPECT_EQ(Entries(dir), std::set<std::string>{"counter.ini"});
}

// A full disk, as far as this process can tell: the new file cannot be
// written out, and the old one must survive it whole.
TEST_F(IniFileTest, AWriteThatCannotBeFinishedLeavesTheOldFile)
{
    const std::string before = "[Program]\r\nVyrobek=R\xE1m\r\n";
    Put(before);
    TIniFile ini(path);

    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        ini.WriteString("Program", "Vyrobek", std::string(200, 'x'));
    } catch (const tk::EIniFileException& e) {
        message = e.what();
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_EQ(message, "Unable to write to " + path);
    EXPECT_EQ(Get(), before);
    EXPECT_EQ(Entries(dir), std::set<std::string>{"counter.ini"});
}

// A write cut short by a power loss leaves its temporary file; the next
// program to write sweeps away those of writers that are gone.
TEST_F(IniFileTest, TemporaryFilesOfGoneWritersAreSweptAway)
{
    const pid_t gone = GonePid();
    ASSERT_NE(gone, 0);
    const std::string stale = "counter.ini.tmp" + std::to_string(gone) + "_3";
    const std::string running = "counter.ini.tmp" + std::to_string(getpid()) + "_99";
    for (const std::string& name : {stale, running, std::string("counter.ini.tmpx_1"), std::string("other.ini.tmp1_1")})
        std::ofstream(dir + "/" + name) << "[Program]\r\nPlan=1";
    TIniFile ini(path);
    ini.WriteInteger("Program", "Plan", 5);
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"counter.ini", running, "counter.ini.tmpx_1", "other.ini.tmp1_1"}));
    EXPECT_EQ(ini.ReadInteger("Program", "Plan", 0), 5);
}

TEST_F(IniFileTest, AWriteReplacesASymlinksTargetAndKeepsTheLink)
{
    fs::create_directory(dir + "/real");
    fs::create_symlink("real/counter.ini", path);   // dangling until the first write
    TIniFile ini(path);
    ini.WriteInteger("Program", "Plan", 1);
    ini.WriteInteger("Program", "Plan", 2);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(Get(dir + "/real/counter.ini"), "[Program]\r\nPlan=2\r\n");
    EXPECT_EQ(Entries(dir + "/real"), std::set<std::string>{"counter.ini"});
    EXPECT_EQ(Entries(dir), (std::set<std::string>{"counter.ini", "real"}));
}

TEST_F(IniFileTest, AWriteKeepsThePermissionBits)
{
    Put("[Program]\r\nPlan=1\r\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    TIniFile(path).WriteInteger("Program", "Plan", 2);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Get(), "[Program]\r\nPlan=2\r\n");
}

TEST_F(IniFileTest, AnUnchangedValueLeavesTheFileAlone)
{
    Put("[Program]\r\nPlan=7\r\n");
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    TIniFile(path).WriteInteger("Program", "Plan", 7);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);   // a rewrite would rename a new file in
}

// Permissions bind no root: the writes run in a child that drops to an
// unprivileged user first. A file that cannot be written fails every write,
// also one that would change nothing, so a command fails at its first write.
TEST_F(IniFileTest, AFileThatCannotBeWrittenFailsEvenAWriteThatChangesNothing)
{
    struct Row {
        const char* what;
        mode_t file, folder;
        bool writable;
    };
    const Row rows[] = {
        {"writable file and folder", 0666, 0777, true},
        {"read-only file", 0444, 0777, false},
        {"read-only folder", 0666, 0555, false},
    };
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string before = "[Program]\r\nPlan=7\r\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string folder = dir + "/" + std::to_string(&row - rows);
        const std::string file = folder + "/counter.ini";
        fs::create_directory(folder);
        Put(file, before);
        ASSERT_EQ(chmod(file.c_str(), row.file), 0);
        ASSERT_EQ(chmod(folder.c_str(), row.folder), 0);

        // The child's exit code: bit 0 the unchanged write failed, bit 1 the
        // changed one failed, 8 it could not drop its rights.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(8);
            int failed = 0;
            TIniFile ini(file);
            try { ini.WriteInteger("Program", "Plan", 7); } catch (const tk::EIniFileException&) { failed |= 1; }
            try { ini.WriteInteger("Program", "Plan", 8); } catch (const tk::EIniFileException&) { failed |= 2; }
            _exit(failed);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), row.writable ? 0 : 3);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        EXPECT_EQ(Get(file), row.writable ? "[Program]\r\nPlan=8\r\n" : before);
    }
}

// A layout save: about 140 writes in a row, each in the file when it returns.
TEST_F(IniFileTest, ALongRunOfWritesKeepsEveryValue)
{
    TIniFile ini(path);
    const auto section = [](int e) { return "Object.E" + std::to_string(e); };
    const auto key = [](int k) { return "Key" + std::to_string(k); };
    const auto expected = [](int e, int k) { return e * 100 + k + (e == 4 ? 1000 : 0); };
    for (int e = 0; e < 9; ++e)
        for (int k = 0; k < 16; ++k)
            ini.WriteInteger(section(e), key(k), e * 100 + k);
    for (int k = 0; k < 16; ++k)
        ini.WriteInteger(section(4), key(k), expected(4, k));
    for (int e = 0; e < 9; ++e)
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(ini.ReadInteger(section(e), key(k), -1), expected(e, k)) << e << " " << k;
    EXPECT_EQ(Entries(dir), std::set<std::string>{"counter.ini"});
}

} // namespace
