// Helpers of the window tests: a fresh program and settings folder per test, a script that
// answers modal windows through the seam, real mouse clicks on picture buttons, fixture volumes.
#pragma once

#include "app/ui/RecoveryFrame.h"
#include "app/ui/SkinnedWindow.h"
#include "tests/support/TestSupport.h"

#include <QDialog>
#include <QStringList>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace uitest {

// The File cells of a recovery list, top to bottom.
QStringList Captions(const RecoveryFrame& window);
// The row whose File cell is `caption`; null when there is none.
RecoveryRow* RowNamed(const RecoveryFrame& window, const QString& caption);

// One test's world: program folder (with an optional language file), settings store and home,
// and the start-up run in it with the given `Language` value.
class AppWorld {
public:
    explicit AppWorld(int language = 1, const std::string& languageFileName = {},
                      const std::string& languageText = {});
    ~AppWorld();
    AppWorld(const AppWorld&) = delete;
    AppWorld& operator=(const AppWorld&) = delete;

    const std::filesystem::path& Root() const { return m_root.Path(); }
    std::filesystem::path ProgramPath() const { return m_root / "program"; }
    // A value of the settings key as text or number (empty when absent).
    std::string StoredText(const std::string& name) const;
    std::optional<std::uint32_t> StoredNumber(const std::string& name) const;

private:
    testsupport::TempDir m_root;
    std::string m_oldRegistry;
    std::string m_oldHome;
};

// Answers the modal windows the code under test shows, in order, and records each one by its
// object name, a message box as "TForm6a: message".
class ModalScript {
public:
    using Step = std::function<void(QDialog&)>;
    ModalScript();
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    // The next window gets `step`; windows beyond the queued steps are closed by the system close.
    ModalScript& Then(Step step);
    const QStringList& Shown() const { return m_shown; }
    void Clear() { m_shown.clear(); }

private:
    std::deque<Step> m_steps;
    QStringList m_shown;
};

// A step that presses the button named `buttonName` ("Button1") with the mouse.
ModalScript::Step Press(const QString& buttonName);

// A real mouse click (press and release) on the face of `button`.
void Click(PictureButton* button);

// The picture button called `name` in `window` (null when there is none).
PictureButton* ButtonNamed(QWidget& window, const QString& name);

// True when another open of `file` holds it exclusively (a wipe's lock), seen through a lock
// attempt of our own that does not wait.
bool LockedExclusively(const std::filesystem::path& file);

// Fixture volumes made at test time: FAT16, FAT32, NTFS, exFAT, and a blank image. Empty path when
// the maker tool is missing.
std::filesystem::path MakeVolume(const std::filesystem::path& folder, const std::string& kind);

} // namespace uitest
