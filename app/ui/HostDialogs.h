// The host's own dialogs and the shell, behind one seam so tests answer them without a person.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QWidget;

struct HostDialogs {
    // Folder picker; the chosen folder, empty when cancelled.
    std::function<QString(QWidget* owner, const QString& title, const QString& startFolder)>
        pickFolder;
    // Save dialog for a text file ("Txt files" and "All files", default extension txt, asks
    // before overwriting); the chosen file, empty when cancelled.
    std::function<QString(QWidget* owner, const QString& startFolder, const QString& lastName)>
        saveTextFile;
    // Open dialog for disk images; the chosen files, empty when cancelled.
    std::function<QStringList(QWidget* owner, const QString& title)> openImageFiles;
    // Shell "open" of a URL or a local file; false when the desktop refused it.
    std::function<bool(const QString& target)> shellOpen;
    // The file layer's error report (a failed write).
    std::function<void(QWidget* owner, const QString& text)> showError;
};

// The dialogs in use; tests replace members and call ResetHostDialogs afterwards.
HostDialogs& Host();
void ResetHostDialogs();

// Lets the host dialogs (their buttons and fields) speak the chosen language, 2 German to
// 5 Italian, through Qt's own translations; 1 English or another value removes them. False when
// no translation was put in place.
bool TranslateHostDialogs(std::int32_t language);
