// Helpers of the window tests.
#include "tests/app/ui/UiTestSupport.h"
#include "app/AppState.h"
#include "platform/Registry.h"

#include <QLabel>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace uitest {

// Reads column 0 of each row, from row 0 to the last.
QStringList Captions(const RecoveryFrame& window) {
    QStringList captions;
    for (int i = 0; i < window.RowCount(); ++i)
        captions << window.Row(i)->text(0);
    return captions;
}

// The first row whose column 0 matches exactly wins, so later rows with the same caption are never
// returned.
RecoveryRow* RowNamed(const RecoveryFrame& window, const QString& caption) {
    for (int i = 0; i < window.RowCount(); ++i) {
        if (window.Row(i)->text(0) == caption)
            return window.Row(i);
    }
    return nullptr;
}

namespace fs = std::filesystem;
using testsupport::RunCommand;

namespace {

// Sets `name` to `value` and returns the old value, where an unset variable comes back as empty
// text.
std::string SwapEnv(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    std::string previous = old ? old : "";
    ::setenv(name, value.c_str(), 1);
    return previous;
}

// An empty saved value unsets the variable, so one that was set but empty before ends up unset.
void RestoreEnv(const char* name, const std::string& value) {
    if (value.empty())
        ::unsetenv(name);
    else
        ::setenv(name, value.c_str(), 1);
}

} // namespace

// HOME and the registry folder are redirected into the temporary root before any setting is
// written, so Language and all start-up stores land inside this test's root; start-up runs last,
// as if the program were root/program/lazarine, next to the language file.
AppWorld::AppWorld(int language, const std::string& languageFileName,
                   const std::string& languageText) {
    fs::create_directories(m_root / "program");
    fs::create_directories(m_root / "home" / "Desktop");
    m_oldRegistry = SwapEnv("LAZARINE_REGISTRY_DIR", (m_root / "registry").string());
    m_oldHome = SwapEnv("HOME", (m_root / "home").string());
    if (!languageFileName.empty())
        std::ofstream(m_root / "program" / languageFileName, std::ios::binary) << languageText;
    auto key =
        platform::RegistryKey::OpenOrCreate(platform::RegistryRoot::CurrentUser, kSettingsKey);
    if (key)
        key->WriteDword("Language", static_cast<std::uint32_t>(language));
    CreateFormStartup((m_root / "program" / "lazarine").string());
}

// Shared objects and the language file are released before the environment is put back, the
// reverse of construction.
AppWorld::~AppWorld() {
    ReleaseSharedObjects();
    ReleaseLanguageFile();
    RestoreEnv("LAZARINE_REGISTRY_DIR", m_oldRegistry);
    RestoreEnv("HOME", m_oldHome);
}

std::string AppWorld::StoredText(const std::string& name) const {
    auto key =
        platform::RegistryKey::OpenReadOnly(platform::RegistryRoot::CurrentUser, kSettingsKey);
    return key ? key->ReadText(name).value_or("") : "";
}

std::optional<std::uint32_t> AppWorld::StoredNumber(const std::string& name) const {
    auto key =
        platform::RegistryKey::OpenReadOnly(platform::RegistryRoot::CurrentUser, kSettingsKey);
    return key ? key->ReadDword(name) : std::nullopt;
}

// Every modal window is recorded before its step runs; the step is popped before it is called, so
// a window that the step itself opens gets the next queued step.
ModalScript::ModalScript() {
    SetModalResponder([this](QDialog& window) {
        QString entry = window.objectName();
        auto* label = window.findChild<QLabel*>("InfoLabel");
        if (label && (entry == "TForm6a" || entry == "TForm6b"))
            entry += ": " + label->text();
        m_shown << entry;
        if (m_steps.empty())
            return;
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        step(window);
    });
}

// Removes the responder so that later modal windows never call into a destroyed script.
ModalScript::~ModalScript() {
    SetModalResponder({});
}

ModalScript& ModalScript::Then(Step step) {
    m_steps.push_back(std::move(step));
    return *this;
}

ModalScript::Step Press(const QString& buttonName) {
    // The name is captured by value, so the step outlives the caller's string; a missing button
    // fails the test and returns from the step without clicking.
    return [buttonName](QDialog& window) {
        PictureButton* button = ButtonNamed(window, buttonName);
        QVERIFY2(button, qPrintable("no button " + buttonName + " in " + window.objectName()));
        Click(button);
    };
}

// Press and release go to the button's face widget at its centre, the point where a user would
// click.
void Click(PictureButton* button) {
    QWidget* face = button->Face();
    const QPoint centre = face->rect().center();
    QTest::mousePress(face, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(face, Qt::LeftButton, {}, centre);
}

PictureButton* ButtonNamed(QWidget& window, const QString& name) {
    return window.findChild<PictureButton*>(name);
}

// Image sizes are 8 MiB (8 << 20 = 8388608 bytes) for FAT16, exFAT and blank, 40 MiB for FAT32 and
// 16 MiB for NTFS; an unknown kind, a missing tool or a failing maker gives an empty path.
fs::path MakeVolume(const fs::path& folder, const std::string& kind) {
    const fs::path image = folder / (kind + ".img");
    std::vector<std::string> command;
    std::uint64_t sizeBytes = 8ull << 20;
    if (kind == "fat16") {
        command = {"mkfs.fat", "-F", "16", "-s", "1", "-n", "FIXTURE", image.string()};
    } else if (kind == "fat32") {
        sizeBytes = 40ull << 20;
        command = {"mkfs.fat", "-F", "32", "-s", "1", "-n", "FIXTURE", image.string()};
    } else if (kind == "ntfs") {
        sizeBytes = 16ull << 20;
        command = {"mkntfs", "-F", "-Q", "-q", "-L", "FIXTURE", image.string()};
    } else if (kind == "exfat") {
        command = {"mkfs.exfat", image.string()};
    } else if (kind == "blank") {
        // No file system at all: every byte zero.
        testsupport::CreateSizedFile(image, sizeBytes);
        return image;
    } else {
        return {};
    }
    if (!testsupport::HaveTool(command.front()))
        return {};
    // The makers are given an existing file of the full size to format.
    testsupport::CreateSizedFile(image, sizeBytes);
    if (RunCommand(command).exitCode != 0)
        return {};
    return image;
}

// A non-blocking shared lock that fails with EWOULDBLOCK means another open holds an exclusive
// lock; a file that cannot be opened counts as not locked, and closing the descriptor drops any
// lock taken here.
bool LockedExclusively(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

} // namespace uitest
