// The host dialogs in use: Qt's file dialogs, the desktop shell and a critical message box.
#include "app/ui/HostDialogs.h"
#include "platform/ShellOpen.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include <memory>

namespace {

// A fresh set is built on each call, which lets ResetHostDialogs undo any members a test replaced.
HostDialogs DefaultDialogs() {
    HostDialogs dialogs;
    dialogs.pickFolder = [](QWidget* owner, const QString& title, const QString& startFolder) {
        return QFileDialog::getExistingDirectory(owner, title, startFolder);
    };
    // A name without an extension gets ".txt" from the default suffix. Cancelling, or an empty
    // selection, gives an empty string.
    dialogs.saveTextFile = [](QWidget* owner, const QString& startFolder, const QString& lastName) {
        QFileDialog dialog(owner);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix("txt");
        dialog.setNameFilters({"Txt files (*.txt)", "All files (*)"});
        dialog.setDirectory(startFolder);
        if (!lastName.isEmpty())
            dialog.selectFile(lastName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    dialogs.openImageFiles = [](QWidget* owner, const QString& title) {
        return QFileDialog::getOpenFileNames(owner, title, QString(),
                                             "Disk images (*.img *.ima *.dd *.raw *.bin *.iso "
                                             "*.vfd *.001 *.E01 *.e01 *.vmdk *.vhd *.vhdx "
                                             "*.qcow2 *.qcow);;All files (*)");
    };
    dialogs.shellOpen = [](const QString& target) {
        return platform::ShellOpen(target.toStdString());
    };
    dialogs.showError = [](QWidget* owner, const QString& text) {
        QMessageBox::critical(owner, QStringLiteral("Tarnwick Lazarine"), text);
    };
    return dialogs;
}

HostDialogs& Current() {
    // Built on the first call. Host and ResetHostDialogs both work on this one instance.
    static HostDialogs dialogs = DefaultDialogs();
    return dialogs;
}

} // namespace

HostDialogs& Host() {
    return Current();
}

void ResetHostDialogs() {
    Current() = DefaultDialogs();
}

bool TranslateHostDialogs(std::int32_t language) {
    // The static keeps the installed translator alive, since the application holds only a pointer
    // to it. Any earlier one is removed first, so language 1, a value out of range or a failed
    // load all leave none installed.
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    // Indexed by language minus 2: 2 gives "de", and 3 gives "qtbase_fr".
    static const char* const kLocales[] = {"de", "fr", "es", "it"};
    if (language < 2 || language > 5)
        return false;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + kLocales[language - 2],
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = std::move(translator);
    return true;
}
