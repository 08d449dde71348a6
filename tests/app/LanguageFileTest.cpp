// Language-file lookups: the reading rules as a table of cases, and the shipped English template.
#include "app/LanguageFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace testsupport;

namespace {

// One table row: the bytes to write as the language file, the section and key asked for, the
// default passed in, and the text the reader must return.
struct LookupCase {
    const char* name;
    // Held in a std::string so it can carry NUL bytes, as the UTF-16 case does by giving an
    // explicit length.
    std::string fileText; // written as raw bytes
    std::string section;
    std::string key;
    std::string defaultText;
    std::string expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so failure output names the case
// instead of dumping its file bytes, some of which are not valid text.
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

// Each LookupCase runs as its own instance of the single test below.
class LanguageFileLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LanguageFileLookupTest, GivesTheExpectedText) {
    const auto& param = GetParam();
    // A fresh temporary folder for each case, so no case reads a file left by another.
    TempDir dir;
    // The file is always named German.ini and its bytes are written unchanged, so BOMs, CRLF ends
    // and non-UTF-8 encodings reach the reader exactly as given.
    WriteFileBytes(dir / "German.ini", {param.fileText.begin(), param.fileText.end()});
    const LanguageFileReader reader((dir / "German.ini").string());
    // Only the returned text is checked; when the lookup finds nothing the default comes back, as
    // the missing-key and missing-section cases show.
    EXPECT_EQ(reader.ReadString(param.section, param.key, param.defaultText), param.expected);
}

// Three thousand copies of a two-byte UTF-8 character make 6000 bytes, longer than the 2047
// characters the reader keeps.
const std::string kLongValue = [] {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "é";
    return text;
}();
// 2047 characters of two bytes each are 4094 bytes; the cut ends on a character boundary, so the
// prefix is still valid UTF-8.
const std::string kCutValue = kLongValue.substr(0, 2047 * 2);

// The cases by rule: names match regardless of case, non-ASCII letters included; blanks around
// keys and values are trimmed, but one matching pair of outer quotes, single or double, is
// stripped and keeps the blanks inside; unmatched, inner or lone quotes stay; an empty value gives
// "" rather than the default; a key must match whole, so "Continue" does not answer "Continu"; the
// first of duplicate keys wins; lines before any section and ';' lines are skipped; CRLF, a UTF-8
// BOM, single-byte and UTF-16 files all come back as UTF-8; values are cut to 2047 characters
// after quotes are removed.
INSTANTIATE_TEST_SUITE_P(
    Rules, LanguageFileLookupTest,
    ::testing::Values(
        LookupCase{"plain", "[Buttons]\nBrowse=Durchsuchen\n", "Buttons", "Browse", "Browse",
                   "Durchsuchen"},
        LookupCase{"section_and_key_in_other_case", "[Buttons]\nBrowse=Durchsuchen\n", "buttons",
                   "BROWSE", "Browse", "Durchsuchen"},
        LookupCase{"non_ascii_names_in_other_case", "[Ärger]\nÖl=ja\n", "äRGER", "öL", "x", "ja"},
        LookupCase{"blanks_trimmed", "[File]\n  Size  =  \tGröße \t\n", "File", "Size", "Size",
                   "Größe"},
        LookupCase{"double_quotes_removed", "[Hint]\nHint2=\"  Zwei Leerzeichen\"\n", "Hint",
                   "Hint2", "d", "  Zwei Leerzeichen"},
        LookupCase{"single_quotes_removed", "[Hint]\nHint=' x '\n", "Hint", "Hint", "d", " x "},
        LookupCase{"unmatched_quotes_kept", "[Hint]\nHint=\"x'\n", "Hint", "Hint", "d", "\"x'"},
        LookupCase{"inner_quotes_kept", "[Hint]\nHint1=Press \"Browse\" and \"Start\"\n", "Hint",
                   "Hint1", "d", "Press \"Browse\" and \"Start\""},
        LookupCase{"lone_quote_kept", "[Hint]\nHint=\"\n", "Hint", "Hint", "d", "\""},
        LookupCase{"empty_value_is_empty", "[Buttons]\nBrowse=\n", "Buttons", "Browse", "Browse",
                   ""},
        LookupCase{"empty_quotes_are_empty", "[Buttons]\nBrowse=\"\"\n", "Buttons", "Browse",
                   "Browse", ""},
        LookupCase{"missing_key_keeps_default_blanks", "[Hint]\nHint=Tipp\n", "Hint", "Hint2",
                   "  The free", "  The free"},
        LookupCase{"missing_section", "[Hint]\nHint2=x\n", "Buttons", "Hint2", "d", "d"},
        LookupCase{"only_continu_is_read", "[Buttons]\nContinue=Weiter\n", "Buttons", "Continu",
                   "Continue", "Continue"},
        LookupCase{"equals_inside_value", "[File]\nMask=a=b\n", "File", "Mask", "d", "a=b"},
        LookupCase{"first_of_two_keys_wins", "[File]\nSize=eins\nSize=zwei\n", "File", "Size", "d",
                   "eins"},
        LookupCase{"key_before_any_section_ignored", "Browse=x\n[Buttons]\n", "", "Browse", "d",
                   "d"},
        LookupCase{"comment_lines_ignored", "[Buttons]\n;Browse=x\n", "Buttons", "Browse", "d",
                   "d"},
        LookupCase{"crlf_line_ends", "[Buttons]\r\nHelp=Hilfe\r\nNo=Nein\r\n", "Buttons", "Help",
                   "d", "Hilfe"},
        LookupCase{"utf8_bom_skipped", "\xEF\xBB\xBF[Buttons]\nHelp=Hilfe\n", "Buttons", "Help",
                   "d", "Hilfe"},
        LookupCase{"windows_1252_file",
                   "[File]\nSize=Gr\xf6\xdf"
                   "e \x80\n",
                   "File", "Size", "d", "Größe €"},
        LookupCase{"utf16_file_with_bom", std::string("\xFF\xFE[\0B\0]\0\n\0k\0=\0\xE9\0\n\0", 18),
                   "b", "K", "d", "é"},
        LookupCase{"value_cut_to_2047_characters", "[Hint]\nHint1=" + kLongValue + "\n", "Hint",
                   "Hint1", "d", kCutValue},
        LookupCase{"quoted_value_cut_after_quotes", "[Hint]\nHint1=\"" + kLongValue + "\"\n",
                   "Hint", "Hint1", "d", kCutValue}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(LanguageFileTest, MissingFileGivesEveryDefault) {
    TempDir dir;
    const LanguageFileReader reader((dir / "French.ini").string());
    EXPECT_EQ(reader.ReadString("Buttons", "Browse", "Browse"), "Browse");
    // The default's leading blanks come back as given: trimming applies to values read from a
    // file, not to defaults.
    EXPECT_EQ(reader.ReadString("Hint", "Hint2", "  The free"), "  The free");
}

// The catalogue of texts with their built-in English defaults.
struct CatalogueEntry {
    const char* section;
    const char* key;
    // The built-in English text: the English template must hold exactly this, and each translation
    // must hold some non-empty text for the same section and key.
    const char* text;
};
// Buttons/Continu has "Continue" as its text; the key is read only under the name "Continu", so a
// file line "Continue=" would not satisfy it.
const CatalogueEntry kCatalogue[] = {
    {"About", "About", "About"},
    {"About", "Version", "Version"},
    {"About", "Internet", "Internet"},
    {"About", "E-mail", "E-mail"},
    {"Buttons", "Browse", "Browse"},
    {"Buttons", "Find", "Find"},
    {"Buttons", "Options", "Options"},
    {"Buttons", "Help", "Help"},
    {"Buttons", "Preview", "Preview"},
    {"Buttons", "Restore", "Restore"},
    {"Buttons", "Wipe", "Wipe"},
    {"Buttons", "Stop", "Stop"},
    {"Buttons", "Save", "Save"},
    {"Buttons", "Close", "Close"},
    {"Buttons", "Yes", "Yes"},
    {"Buttons", "No", "No"},
    {"Buttons", "Ok", "Ok"},
    {"Buttons", "Continu", "Continue"},
    {"Debug", "ClusterList", "Operation is impossible!"},
    {"Drive", "Message1", "Select a drive"},
    {"Drive", "Message2", "Please select a drive !"},
    {"Drive", "Message3", "Drive not found !"},
    {"Drive", "Message5", "The software supports only FAT and NTFS file systems !"},
    {"Drive", "Message7", "Error reading boot sector (FAT) !"},
    {"Drive", "Message8", "Error reading boot sector (NTFS) !"},
    {"Drive", "Message9", "MFT list reading error !"},
    {"Drive", "Message10", "You have no permission to read this drive !"},
    {"Drive", "Message11", "This disk image cannot be attached !"},
    {"Drive", "AttachImage", "Attach disk image…"},
    {"File", "File", "File"},
    {"File", "Attribute", "Attribute"},
    {"File", "Date", "Date"},
    {"File", "Time", "Time"},
    {"File", "Size", "Size"},
    {"File", "Folder", "Folder"},
    {"File", "Mask", "File or mask to find"},
    {"File", "Select1", "Select folder to search in"},
    {"File", "Select2", "Select folder to save restored files"},
    {"File", "Type1", "Text documents (txt)"},
    {"File", "Type2", "MS Word documents (doc)"},
    {"File", "Type3", "MS Excel documents (xls)"},
    {"File", "Type4", "Graphics (jpg)"},
    {"File", "Type5", "Graphics (gif)"},
    {"File", "Type6", "Music (mp3)"},
    {"File", "Type7", "Music (wma)"},
    {"File", "Type8", "Clips (mpeg)"},
    {"File", "Type9", "Movies (avi)"},
    {"File", "Type10", "Archive (zip)"},
    {"File", "Type11", "Archive (rar)"},
    {"File", "Type12", "All files"},
    {"File", "Message1", "Select a file !"},
    {"File", "Message2", "No files selected !"},
    {"File", "Message4", "Preview is impossible !"},
    {"File", "Message7", "Restore selected files ?"},
    {"File", "Message8", "File restored !"},
    {"File", "Message9", "Are you sure to wipe selected files ?"},
    {"File", "Message10", "file(s) wiped !"},
    {"File", "Message11", "File or mask to find is empty !"},
    {"File", "Message12", "Folder not found !"},
    {"File", "Message13", "Folder to save restored files does not exist !"},
    {"File", "Message14", "file(s) restored !"},
    {"Games", "Info1", "Try our games"},
    {"Hint", "Hint", "Hint"},
    {"Hint", "Hint1",
     "You will save your search time if you remember the folder name where you have deleted "
     "the file(s). Please use the button \"Browse\" to find that folder and press \"Start\""},
    {"Hint", "Hint2",
     "  The free file space on the disk is going to be analyzed now. It will take some time, "
     "but it will give the data concerning the files lost long ago. Perhaps, the software has "
     "already found what you searched for."},
    {"Hint", "Hint3", "Disc scanning takes time depending on its size"},
    {"MenuItems", "CheckAll", "Select all"},
    {"MenuItems", "UnCheckAll", "Deselect all"},
    {"MenuItems", "Refresh", "Refresh"},
    {"Messages", "Information", "Information"},
    {"Messages", "Confirmation", "Confirmation"},
    {"Messages", "HelpNotFound", "Help file not found !"},
    {"Messages", "Message6", "Please wait"},
    {"NTFS", "Part", "MFT part"},
    {"NTFS", "ReadingError", "reading error"},
    {"Process", "Message1", "Please wait..."},
    {"Process", "Message2", "Terminate process ?"},
    {"Process", "Scanned", "Files scanned:"},
    {"Process", "NotFound", "Found 0 deleted files on this drive!"},
    {"Brightfix", "Caution", "Lazarine Intelligence System caution"},
    {"Brightfix", "Message4",
     "The following system errors and unwanted components were detected while the disk "
     "scanning:"},
    {"Brightfix", "Message5",
     "All these items make the scanning process slower as well as the operation of your PC."},
    {"Brightfix", "Message61", "How to fix it"},
    {"Brightfix", "Message62",
     "Download Brightfix software and make your PC error-free and more efficient!"},
    {"Brightfix", "Message7", "Please learn more while scanning is being performed."},
    {"Brightfix", "Message8", "Advice: Install Brightfix after finishing of recovering process."},
    {"Brightfix", "Message9",
     "Easy to use solutions for daily care to keep your PC in a good shape without wasting "
     "your personal time!"},
    {"Brightfix", "Message10", "Have a slow PC or system errors?"},
    {"Brightfix", "Message11", "Brightfix makes your PC error-free and more efficient !"},
    {"Brightfix", "Message12", "Try"},
    {"Brightfix", "Message13", "free 30 day trial"},
    {"Brightfix", "Message14", "Only now you can get a unique discount - 20% off !"},
    {"Brightfix", "Message15", "Buy now !"},
    {"Brightfix", "Message16", "Do not show this window again"},
    {"Brightfix", "Result1", "items to fix (Windows Registry)"},
    {"Brightfix", "Result2", "items to clean (Windows Registry)"},
    {"Brightfix", "Result3", "More than"},
    {"Brightfix", "Result4", "of temporary files"},
};

// The default passed in every template check; it differs from every catalogue text, so getting it
// back means the key has no line at all, whereas a key present with an empty value reads as "".
const std::string kAbsent = "\x01 absent";

// The shipped English.ini holds each catalogue text exactly; the two keys read with two defaults
// are left out so that English shows both.
TEST(LanguageFileTest, EnglishTemplateHoldsTheBuiltInTexts) {
    const LanguageFileReader reader(BuildBinary("English.ini").string());
    // EXPECT rather than ASSERT, so every entry is checked even after a failure, and the streamed
    // section and key name the entry that failed.
    for (const auto& entry : kCatalogue)
        EXPECT_EQ(reader.ReadString(entry.section, entry.key, kAbsent), entry.text)
            << entry.section << "/" << entry.key;
    // Getting kAbsent back, rather than an empty string, shows the template has no line for these
    // keys at all.
    EXPECT_EQ(reader.ReadString("File", "Message6", kAbsent), kAbsent);
    EXPECT_EQ(reader.ReadString("Process", "Found", kAbsent), kAbsent);
}

// Each translation gives a text for every key of the catalogue.
TEST(LanguageFileTest, TranslationsCoverTheCatalogue) {
    // The four translations are held to the same catalogue; English is left out here because its
    // texts were checked exactly above.
    for (const char* name : {"German.ini", "French.ini", "Spanish.ini", "Italian.ini"}) {
        const LanguageFileReader reader(BuildBinary(name).string());
        for (const auto& entry : kCatalogue) {
            const std::string text = reader.ReadString(entry.section, entry.key, kAbsent);
            EXPECT_NE(text, kAbsent) << name << ": " << entry.section << "/" << entry.key;
            // A key present with an empty value would read as "" and slip past the kAbsent check,
            // so emptiness is tested on its own.
            EXPECT_FALSE(text.empty()) << name << ": " << entry.section << "/" << entry.key;
        }
        // Process/Found is outside the catalogue and left out of English, yet each translation
        // must carry it.
        EXPECT_NE(reader.ReadString("Process", "Found", kAbsent), kAbsent) << name;
    }
}

} // namespace

namespace {

using SectionKey = std::pair<std::string, std::string>;

// Every literal (section, key, fallback) lookup in the windows' and the system scan's sources:
// LangText, ShowText and Text calls and the {section, key, text} tables (sections are
// capitalised).
std::set<SectionKey> KeysTheProgramReads() {
    // Matches the start of a lookup: "Text(" (and so also LangText( and ShowText() or "{", then a
    // quoted section beginning with a capital letter, a comma, a quoted key of letters, digits or
    // hyphens, and a comma; group 1 is the section, group 2 the key, and the third argument is not
    // read. For example LangText("File", "Size", ...) yields (File, Size). Being static, it is
    // compiled only once.
    static const std::regex lookup(
        R"re((?:Text\(|\{)\s*"([A-Z][A-Za-z]+)",\s*"([A-Za-z0-9-]+)",)re");
    std::set<SectionKey> keys;
    // The macro gives the root of the source tree; only its app and promo folders are scanned.
    const std::filesystem::path root = LAZARINE_SOURCE_DIR;
    for (const char* folder : {"app", "promo"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            // Only C++ sources and headers are read; any other file in those folders is passed
            // over.
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h")
                continue;
            std::ifstream file(entry.path());
            std::stringstream text;
            // The whole file goes into one string, so a match can span a line break between
            // arguments, since \s also matches newlines.
            text << file.rdbuf();
            const std::string source = text.str();
            for (std::sregex_iterator it(source.begin(), source.end(), lookup), end; it != end;
                 ++it)
                keys.emplace((*it)[1], (*it)[2]);
        }
    }
    return keys;
}

} // namespace

// A translation shows no English: it has a text for every key the program looks up. Message6 of
// [File] is read only when a file lacks the two keys that replace it.
TEST(LanguageFileTest, TranslationsHoldEveryKeyTheProgramReads) {
    const std::set<SectionKey> keys = KeysTheProgramReads();
    // Had the folders moved or the pattern stopped matching, the set would be nearly empty and the
    // loop below would pass while checking nothing; more than 50 keys shows the scan worked.
    ASSERT_GT(keys.size(), 50u) << "the lookups in the sources were not found";
    // File/Interrupted is not in the catalogue, so finding it shows the scan reaches lookups the
    // catalogue does not list.
    ASSERT_TRUE(keys.count({"File", "Interrupted"}));
    for (const char* name :
         {"English.ini", "German.ini", "French.ini", "Spanish.ini", "Italian.ini"}) {
        const LanguageFileReader reader(BuildBinary(name).string());
        // Unlike the catalogue test, English is checked here too, so every new lookup needs a line
        // in every file, English included.
        for (const auto& [section, key] : keys) {
            if (section == "File" && key == "Message6")
                continue;
            // English leaves out Process/Found on purpose, as EnglishTemplateHoldsTheBuiltInTexts
            // requires.
            if (std::string(name) == "English.ini" && section == "Process" && key == "Found")
                continue;
            EXPECT_NE(reader.ReadString(section, key, kAbsent), kAbsent)
                << name << ": " << section << "/" << key;
        }
    }
}
