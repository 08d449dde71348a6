// The settings store: export-format round trips, escapes, damaged files, Windows exports, atomic
// rewrites.
#include "platform/Registry.h"
#include "platform/TextEncoding.h"
#include "platform/posix/RegistryFile.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace testsupport;
using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryValueType;

namespace {

// Reads the file's bytes into a string unchanged, so the checks below compare the exact on-disk
// text, including any CR bytes and UTF-8 sequences.
std::string ReadText(const std::filesystem::path& path) {
    const auto bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Writes the string's bytes as they are, with no BOM and no line-ending change, so a fixture file
// holds exactly the text given, damaged bytes included.
void WriteText(const std::filesystem::path& path, const std::string& text) {
    WriteFileBytes(path, {text.begin(), text.end()});
}

class RegistryTest : public ::testing::Test {
protected:
    // Each root has its own file named after the root with ".reg" appended, e.g. CurrentUser is
    // stored in <temp folder>/HKEY_CURRENT_USER.reg.
    std::filesystem::path File(const char* root) const {
        return m_dir / (std::string(root) + ".reg");
    }
    TempDir m_dir;
    // Declared after m_dir, so the folder exists before the variable points the store at it.
    // Members are destroyed in reverse order, so the variable is restored before the folder goes
    // away.
    ScopedEnv m_env{"LAZARINE_REGISTRY_DIR", m_dir.Path().string()};
};

TEST_F(RegistryTest, WrittenValuesReadBackFromAnotherCopyOfTheFile) {
    auto key =
        RegistryKey::OpenOrCreate(RegistryRoot::CurrentUser, "\\SOFTWARE\\Tarnwick\\Lazarine");
    ASSERT_TRUE(key);
    // Holds backslashes, quotes and non-ASCII text. In the file each backslash is doubled, each
    // quote gets a backslash and the UTF-8 bytes stay as they are, as checked below.
    const std::string tricky = "C:\\Dir \"quoted\"\\Résumé 履歴書";
    const std::string twoLines = "first\r\nsecond";
    ASSERT_TRUE(key->WriteString("SaveDir", tricky));
    ASSERT_TRUE(key->WriteString("Notes", twoLines));
    // An empty name is the key's default value. It is read back with "" below and listed as "" by
    // ValueNames.
    ASSERT_TRUE(key->WriteString("", "default"));
    // Uses the top of the 32-bit range and is written as eight lowercase hex digits:
    // "dword:fffffffe".
    ASSERT_TRUE(key->WriteDword("Language", 0xFFFFFFFE));

    const std::string text = ReadText(File("HKEY_CURRENT_USER"));
    // rfind with start position 0 is a starts-with test, so the header must be the very first
    // line.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick\\Lazarine]\n"), std::string::npos);
    EXPECT_NE(text.find("\"SaveDir\"=\"C:\\\\Dir \\\"quoted\\\"\\\\Résumé 履歴書\"\n"),
              std::string::npos);
    EXPECT_NE(text.find("\"Language\"=dword:fffffffe\n"), std::string::npos);

    // A second folder holding the same file is a fresh store: everything comes from the text.
    TempDir other;
    // Only the file is copied, so everything the second store knows must come from its text.
    std::filesystem::copy_file(File("HKEY_CURRENT_USER"), other / "HKEY_CURRENT_USER.reg");
    ScopedEnv env("LAZARINE_REGISTRY_DIR", other.Path().string());
    // The path has a different letter case and no leading backslash from the one written at the
    // top. Value names below are matched the same way ("savedir", "LANGUAGE").
    auto copy =
        RegistryKey::OpenReadOnly(RegistryRoot::CurrentUser, "software\\TARNWICK\\lazarine");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->ReadText("savedir"), tricky);
    EXPECT_EQ(copy->ReadText("Notes"), twoLines);
    EXPECT_EQ(copy->ReadText(""), "default");
    EXPECT_EQ(copy->ReadDword("LANGUAGE"), 0xFFFFFFFEu);
    EXPECT_FALSE(copy->ReadDword("SaveDir")); // wrong type gives nothing
    // The order is the order of writing, and each name keeps the spelling it was written with, not
    // the spelling used to look it up.
    EXPECT_EQ(copy->ValueNames(), (std::vector<std::string>{"SaveDir", "Notes", "", "Language"}));
    // A read-only open finds the intermediate key "Software". Opening a key that is not there
    // gives nothing and does not create it.
    EXPECT_TRUE(RegistryKey::OpenReadOnly(RegistryRoot::CurrentUser, "Software")->HasSubKeys());
    EXPECT_FALSE(RegistryKey::OpenReadOnly(RegistryRoot::CurrentUser, "Software\\Missing"));
}

// One line of export text, and what Read must give for it. For text kinds, text is set and data is
// empty; for the Other kind, data holds the raw bytes and text is empty. rawType is the Windows
// registry type number.
struct ValueLineCase {
    const char* name;
    std::string line;
    std::string valueName;
    RegistryValueType type;
    std::string text;
    std::uint32_t dword;
    std::uint32_t rawType;
    std::vector<std::uint8_t> data;
};

// gtest uses this to print only the case name in failure messages, instead of dumping the struct's
// bytes.
void PrintTo(const ValueLineCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the temporary-folder setup from RegistryTest and adds one ValueLineCase per run.
class RegistryValueLineTest : public RegistryTest,
                              public ::testing::WithParamInterface<ValueLineCase> {};

TEST_P(RegistryValueLineTest, ReadsTheValue) {
    const auto& param = GetParam();
    // Each case's line is the only value under a single [HKEY_CURRENT_USER\Test] key.
    WriteText(File("HKEY_CURRENT_USER"),
              "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Test]\n" + param.line +
                  "\n");
    auto key = RegistryKey::OpenReadOnly(RegistryRoot::CurrentUser, "Test");
    ASSERT_TRUE(key);
    const auto value = key->Read(param.valueName);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, param.type);
    EXPECT_EQ(value->text, param.text);
    EXPECT_EQ(value->dword, param.dword);
    EXPECT_EQ(value->rawType, param.rawType);
    EXPECT_EQ(value->data, param.data);

    // Rewriting the file (another value added) keeps this one exactly.
    ASSERT_TRUE(RegistryKey::OpenOrCreate(RegistryRoot::CurrentUser, "Test")->WriteDword("x", 1));
    EXPECT_EQ(key->Read(param.valueName)->text, param.text);
    EXPECT_EQ(key->Read(param.valueName)->data, param.data);
}

// Type numbers: 1 string, 2 expandable string, 3 binary, 4 dword, 7 multi-string, 11 qword. hex(1)
// and hex(2) data are UTF-16LE with a closing zero unit, which is dropped from text. A backslash
// that is not before a quote or another backslash is kept, so x\y stays x\y.
INSTANTIATE_TEST_SUITE_P(
    Lines, RegistryValueLineTest,
    ::testing::Values(
        ValueLineCase{"backslashes",
                      R"("p"="C:\\Windows\\")",
                      "p",
                      RegistryValueType::String,
                      "C:\\Windows\\",
                      0,
                      1,
                      {}},
        ValueLineCase{"quotes",
                      R"("q\"n"="say \"hi\"")",
                      "q\"n",
                      RegistryValueType::String,
                      "say \"hi\"",
                      0,
                      1,
                      {}},
        ValueLineCase{"lone_backslash_kept",
                      R"("a"="x\y")",
                      "a",
                      RegistryValueType::String,
                      "x\\y",
                      0,
                      1,
                      {}},
        ValueLineCase{
            "default_value", R"(@="txtfile")", "", RegistryValueType::String, "txtfile", 0, 1, {}},
        ValueLineCase{
            "dword", R"("n"=dword:0000000a)", "n", RegistryValueType::Dword, "", 10, 4, {}},
        ValueLineCase{"expandable",
                      R"("e"=hex(2):25,00,41,00,25,00,5c,00,00,00)",
                      "e",
                      RegistryValueType::ExpandString,
                      "%A%\\",
                      0,
                      2,
                      {}},
        ValueLineCase{"string_in_hex",
                      R"("s"=hex(1):e9,00,00,00)",
                      "s",
                      RegistryValueType::String,
                      "é",
                      0,
                      1,
                      {}},
        ValueLineCase{
            "binary", R"("b"=hex:01,ff,00)", "b", RegistryValueType::Other, "", 0, 3, {1, 0xFF, 0}},
        ValueLineCase{"multi_string",
                      R"("m"=hex(7):61,00,00,00,00,00)",
                      "m",
                      RegistryValueType::Other,
                      "",
                      0,
                      7,
                      {0x61, 0, 0, 0, 0, 0}},
        ValueLineCase{"qword",
                      R"("w"=hex(b):01,00,00,00,00,00,00,00)",
                      "w",
                      RegistryValueType::Other,
                      "",
                      0,
                      11,
                      {1, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(RegistryTest, DamagedFileKeepsEveryReadableValue) {
    // In order, the lines hold: a dword with non-hex digits, an unclosed quote, binary junk, a hex
    // list with a bad byte, a key line with no closing bracket, a value after that line, a key
    // from another root, and finally the good key repeated. Values under the repeated key join the
    // same key.
    const std::string damaged = "Windows Registry Editor Version 5.00\n"
                                "[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick\\Lazarine]\n"
                                "\"Language\"=dword:00000003\n"
                                "\"Broken\"=dword:zz\n"
                                "\"Unterminated\"=\"abc\n"
                                "garbage line \x01\x02\xff\n"
                                "\"SaveDir\"=\"/home/u/Restored\"\n"
                                "\"Bytes\"=hex:1,2,zz\n"
                                "[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick\\Lazarine\n"
                                "\"Orphan\"=\"under a broken key line\"\n"
                                "[HKEY_LOCAL_MACHINE\\Elsewhere]\n"
                                "\"Stray\"=\"value in the wrong file\"\n"
                                "[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick\\Lazarine]\n"
                                "\"ShowHint\"=dword:00000000\n";
    WriteText(File("HKEY_CURRENT_USER"), damaged);
    // A damaged file does not stop OpenOrCreate. The readable lines are kept and every bad line is
    // dropped without failing the whole read.
    auto key = RegistryKey::OpenOrCreate(RegistryRoot::CurrentUser, "SOFTWARE\\Tarnwick\\Lazarine");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadDword("Language"), 3u);
    EXPECT_EQ(key->ReadText("SaveDir"), "/home/u/Restored");
    EXPECT_EQ(key->ReadDword("ShowHint"), 0u);
    EXPECT_FALSE(key->ValueExists("Broken"));
    EXPECT_FALSE(key->ValueExists("Unterminated"));
    EXPECT_FALSE(key->ValueExists("Bytes"));
    EXPECT_FALSE(key->ValueExists("Stray"));
    EXPECT_FALSE(key->ValueExists("Orphan"));

    // The first write keeps the readable values and puts the damaged original aside.
    ASSERT_TRUE(key->WriteString("Version", "3.1"));
    EXPECT_EQ(ReadText(m_dir / "HKEY_CURRENT_USER.reg.damaged"), damaged);
    // Reading a copy in another folder shows that the kept values and the new value are in the
    // rewritten text, not only held in memory.
    TempDir other;
    std::filesystem::copy_file(File("HKEY_CURRENT_USER"), other / "HKEY_CURRENT_USER.reg");
    ScopedEnv env("LAZARINE_REGISTRY_DIR", other.Path().string());
    auto reread =
        RegistryKey::OpenReadOnly(RegistryRoot::CurrentUser, "SOFTWARE\\Tarnwick\\Lazarine");
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->ReadDword("Language"), 3u);
    EXPECT_EQ(reread->ReadText("SaveDir"), "/home/u/Restored");
    EXPECT_EQ(reread->ReadDword("ShowHint"), 0u);
    EXPECT_EQ(reread->ReadText("Version"), "3.1");
}

TEST_F(RegistryTest, BinaryJunkFileNeitherFailsNorBlocksWrites) {
    // 4096 bytes of non-text make a file with no readable key, yet a later write still succeeds
    // and replaces it.
    WriteFileBytes(File("HKEY_CURRENT_USER"), PatternBytes(4096, 7));
    EXPECT_FALSE(RegistryKey::OpenReadOnly(RegistryRoot::CurrentUser, "SOFTWARE"));
    auto key = RegistryKey::OpenOrCreate(RegistryRoot::CurrentUser, "SOFTWARE\\Tarnwick");
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->WriteDword("Language", 1));
    EXPECT_EQ(key->ReadDword("Language"), 1u);
}

// A file as the Windows registry editor exports it: UTF-16LE with BOM, CRLF, long hex values
// continued over lines.
TEST_F(RegistryTest, ReadsAWindowsExportDroppedInAsClassesRoot) {
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CLASSES_ROOT\\.txt]\r\n"
        "@=\"txtfile\"\r\n"
        "\"Content Type\"=\"text/plain\"\r\n\r\n"
        "[HKEY_CLASSES_ROOT\\.txt\\ShellNew]\r\n"
        "\"NullFile\"=\"\"\r\n\r\n"
        "[HKEY_CLASSES_ROOT\\txtfile\\DefaultIcon]\r\n"
        "@=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,25,\\\r\n"
        "  00,5c,00,73,00,79,00,73,00,74,00,65,00,6d,00,33,00,32,00,5c,00,69,00,6d,00,\\\r\n"
        "  61,00,67,00,65,00,72,00,65,00,73,00,2e,00,64,00,6c,00,6c,00,2c,00,2d,00,31,\\\r\n"
        "  00,30,00,32,00,00,00\r\n"
        "\"After\"=dword:00000001\r\n\r\n"
        "[HKEY_CLASSES_ROOT\\Ф-Тип]\r\n"
        "@=\"Кириллица\"\r\n";
    // 0xFF 0xFE is the UTF-16LE byte order mark. It is placed before the converted text, just as
    // in a registry editor export.
    std::vector<std::uint8_t> bytes = {0xFF, 0xFE};
    const auto utf16 = platform::Utf8ToUtf16Le(text);
    bytes.insert(bytes.end(), utf16.begin(), utf16.end());
    WriteFileBytes(File("HKEY_CLASSES_ROOT"), bytes);

    // An empty path opens the root itself.
    auto root = RegistryKey::OpenReadOnly(RegistryRoot::ClassesRoot, "");
    ASSERT_TRUE(root);
    // Only direct children are listed, in order of first appearance. "txtfile" is there although
    // only "txtfile\DefaultIcon" has a key line, so intermediate keys are implied. ".txt\ShellNew"
    // is not listed because it is a grandchild.
    EXPECT_EQ(root->SubKeys(), (std::vector<std::string>{".txt", "txtfile", "Ф-Тип"}));
    EXPECT_EQ(RegistryKey::OpenReadOnly(RegistryRoot::ClassesRoot, ".TXT")->ReadText(""),
              "txtfile");
    EXPECT_EQ(RegistryKey::OpenReadOnly(RegistryRoot::ClassesRoot, ".txt\\ShellNew")
                  ->ReadText("NullFile"),
              "");
    auto icon = RegistryKey::OpenReadOnly(RegistryRoot::ClassesRoot, "txtfile\\DefaultIcon");
    ASSERT_TRUE(icon);
    const auto value = icon->Read("");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, RegistryValueType::ExpandString);
    // The four continued lines are joined: each trailing backslash and the leading blanks of the
    // next line are dropped before the hex bytes are decoded.
    EXPECT_EQ(value->text, "%SystemRoot%\\system32\\imageres.dll,-102");
    // The value after the continued one is still read under the same key, so continuation ends at
    // the first line without a trailing backslash.
    EXPECT_EQ(icon->ReadDword("After"), 1u);
    EXPECT_TRUE(RegistryKey::OpenReadOnly(RegistryRoot::ClassesRoot, "txtfile")->HasSubKeys());
    // A lowercase Cyrillic name finds the capitalized key, so case-insensitive matching goes
    // beyond ASCII.
    EXPECT_EQ(RegistryKey::OpenReadOnly(RegistryRoot::ClassesRoot, "ф-тип")->ReadText(""),
              "Кириллица");
}

TEST_F(RegistryTest, OldRegedit4ExportReadsAsEightBitText) {
    // A REGEDIT4 header makes quoted text read as Windows-1252, so the byte \xe9 becomes é. Its
    // hex(2) data is 8-bit, so 25,41,25,00 reads as "%A%" and stops at the zero byte.
    WriteText(File("HKEY_LOCAL_MACHINE"), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\r\n"
                                          "\"Name\"=\"Caf\xe9\"\r\n"
                                          "\"Path\"=hex(2):25,41,25,00\r\n");
    auto key = RegistryKey::OpenReadOnly(RegistryRoot::LocalMachine, "SOFTWARE\\Old");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadText("Name"), "Café");
    EXPECT_EQ(key->ReadText("Path"), "%A%");
}

TEST_F(RegistryTest, WritesReplaceTheFileInsteadOfChangingIt) {
    auto key = RegistryKey::OpenOrCreate(RegistryRoot::CurrentUser, "SOFTWARE\\Tarnwick\\Lazarine");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteDword("Language", 1));
    const auto file = File("HKEY_CURRENT_USER");
    const std::string before = ReadText(file);
    // A hard link sees the old file: if it changes, the file was rewritten in place, and a crash
    // in the middle of a write could have left it half written.
    std::filesystem::create_hard_link(file, m_dir / "old.reg");
    ASSERT_TRUE(key->WriteDword("Language", 2));
    // The hard-linked old name still holds the text from before the write, so the write made a new
    // file and renamed it into place.
    EXPECT_EQ(ReadText(m_dir / "old.reg"), before);
    EXPECT_NE(ReadText(file).find("\"Language\"=dword:00000002"), std::string::npos);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the settings file and the test's own link remain, so the write leaves no temporary or
    // backup file behind.
    EXPECT_EQ(names, (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "old.reg"}));
}

TEST_F(RegistryTest, ChangesMadeByAnotherProcessAreSeen) {
    auto key = RegistryKey::OpenOrCreate(RegistryRoot::CurrentUser, "SOFTWARE\\Tarnwick\\Lazarine");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteDword("Language", 1));
    EXPECT_EQ(key->ReadDword("Language"), 1u);
    // Same size, possibly the same time stamp: the new inode of a rename still shows the change.
    const std::string edited = "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick\\Lazarine]\n"
                               "\"Language\"=dword:00000005\n";
    WriteText(m_dir / "edit.tmp", edited);
    std::filesystem::rename(m_dir / "edit.tmp", File("HKEY_CURRENT_USER"));
    // The same key handle sees the new value, so reads check whether the file was replaced rather
    // than relying on what was loaded before.
    EXPECT_EQ(key->ReadDword("Language"), 5u);
}

TEST_F(RegistryTest, UnusableFolderFailsWithoutThrowing) {
    // A regular file where the folder should be makes the store folder unusable. Both opens must
    // then return nothing rather than throw.
    const auto blocker = m_dir / "not-a-folder";
    WriteText(blocker, "x");
    ScopedEnv env("LAZARINE_REGISTRY_DIR", blocker.string());
    EXPECT_FALSE(RegistryKey::OpenOrCreate(RegistryRoot::CurrentUser, "SOFTWARE\\Tarnwick"));
    EXPECT_FALSE(RegistryKey::OpenReadOnly(RegistryRoot::CurrentUser, "SOFTWARE\\Tarnwick"));
}

// Cut and flipped versions of an export never crash the reader, and whatever it keeps writes out
// as text that reads back to the same text.
TEST(RegistryParseTest, MutatedExportsReadAndRewriteStably) {
    const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_CURRENT_USER\\A\\B]\r\n"
                             "@=\"d\\\\e\\\"f\"\r\n"
                             "\"n\"=dword:0000000a\r\n"
                             "\"x\"=hex(2):41,00,42,00,\\\r\n  43,00,00,00\r\n"
                             "\"b\"=hex:00,ff\r\n"
                             "\"m\"=hex(7):61,00,00,00,00,00\r\n"
                             "[HKEY_CURRENT_USER\\A\\C]\r\n"
                             "\"s\"=\"line\"\r\n";
    const auto pattern = PatternBytes(4096, 11);
    for (std::size_t round = 0; round < 600; ++round) {
        std::string mutated = text;
        // The pattern byte (0..255) is scaled to a position below the text size. For example, byte
        // 128 with 200 characters gives position 100, so the index is always in range.
        const std::size_t at = pattern[round % pattern.size()] * mutated.size() / 256;
        // Rounds take turns cutting the text, overwriting one character, or inserting one of the
        // listed characters. When round % 10 is 9, the index reaches the literal's closing zero,
        // so a NUL byte is inserted.
        if (round % 3 == 0)
            mutated.resize(at);
        else if (round % 3 == 1)
            mutated[at] = static_cast<char>(pattern[(round * 7) % pattern.size()]);
        else
            mutated.insert(at, 1, "\\\"[]=,:@\n"[round % 10]);
        const auto hive = platform::regfile::Hive::Parse(mutated, RegistryRoot::CurrentUser);
        const std::string written = hive.Serialize(RegistryRoot::CurrentUser);
        // The first parse may drop damaged content. After that, parsing and writing again must
        // give the same text, so the written form is stable.
        EXPECT_EQ(platform::regfile::Hive::Parse(written, RegistryRoot::CurrentUser)
                      .Serialize(RegistryRoot::CurrentUser),
                  written)
            << "round " << round;
    }
}

TEST(RegistryFolderTest, FollowsTheEnvironment) {
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        // An empty LAZARINE_REGISTRY_DIR counts as unset. The folder is then XDG_CONFIG_HOME
        // followed by Tarnwick/Lazarine.
        ScopedEnv dir("LAZARINE_REGISTRY_DIR", "");
        EXPECT_EQ(platform::RegistryFolder(), "/cfg/Tarnwick/Lazarine");
        EXPECT_EQ(platform::RegistryFilePath(RegistryRoot::ClassesRoot),
                  "/cfg/Tarnwick/Lazarine/HKEY_CLASSES_ROOT.reg");
    }
    {
        // With both variables empty, the folder falls back to HOME plus ".config".
        ScopedEnv config("XDG_CONFIG_HOME", "");
        ScopedEnv dir("LAZARINE_REGISTRY_DIR", "");
        EXPECT_EQ(platform::RegistryFolder(), "/home/someone/.config/Tarnwick/Lazarine");
    }
    // A set LAZARINE_REGISTRY_DIR overrides the other variables and is used as it is, with nothing
    // appended.
    ScopedEnv dir("LAZARINE_REGISTRY_DIR", "/elsewhere");
    EXPECT_EQ(platform::RegistryFolder(), "/elsewhere");
}

// A link at the settings file's place is replaced, never followed: what it points to keeps its
// bytes and its permissions.
TEST_F(RegistryTest, ALinkedSettingsFileIsReplacedNotWrittenThrough) {
    const auto target = m_dir / "elsewhere.txt";
    WriteText(target, "not settings\n");
    ::chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, File("HKEY_CURRENT_USER"));
    auto key = RegistryKey::OpenOrCreate(RegistryRoot::CurrentUser, "SOFTWARE\\Tarnwick");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteDword("Language", 3));
    EXPECT_EQ(ReadText(target), "not settings\n");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // After the write, the settings path is a regular file holding the new text.
    EXPECT_FALSE(std::filesystem::is_symlink(File("HKEY_CURRENT_USER")));
    EXPECT_NE(ReadText(File("HKEY_CURRENT_USER")).find("\"Language\"=dword:00000003"),
              std::string::npos);
}

// Keys nested without end cost a bounded amount: the key line is skipped, the rest is read.
TEST(RegistryFile, DeeplyNestedKeysAreSkippedNotHeld) {
    std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER";
    for (int i = 0; i < 20000; ++i)
        text += "\\k";
    text += "]\n\"v\"=\"x\"\n[HKEY_CURRENT_USER\\Kept]\n\"w\"=\"y\"\n";
    const auto hive = platform::regfile::Hive::Parse(text, RegistryRoot::CurrentUser);
    // The first level, "k", was never created, so the whole over-deep key line was skipped. The
    // value after it is not attached to any key.
    EXPECT_EQ(hive.Find("K"), nullptr);
    ASSERT_NE(hive.Find("Kept"), nullptr);
    EXPECT_GE(hive.SkippedLines(), 1u);
    // Within the limits, nesting is kept.
    std::string deep = "[HKEY_CURRENT_USER";
    for (int i = 0; i < 100; ++i)
        deep += "\\k";
    const auto kept = platform::regfile::Hive::Parse(deep + "]\n", RegistryRoot::CurrentUser);
    // Skipping 18 characters drops "[HKEY_CURRENT_USER" and keeps the path from its leading
    // backslash: "\k\k...". Find accepts that leading backslash, and all 100 levels are kept.
    EXPECT_NE(kept.Find(std::string(deep.begin() + 18, deep.end())), nullptr);
}

} // namespace
