// Program entry of Tarnwick Lazarine: single instance, start-up, the permanent windows, the loop.
#include "app/AppState.h"
#include "app/TForm1.h"
#include "app/ui/HostDialogs.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/SystemScanRuns.h"
#include "app/ui/TForm3.h"
#include "app/ui/TForm4.h"
#include "app/ui/TForm5.h"
#include "app/ui/TForm7a.h"
#include "platform/Drives.h"
#include "platform/InstanceLock.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The window class (X11) and the application id (Wayland) tie the windows to the menu entry
    // (its StartupWMClass and file name), whatever name the program was started under.
    QApplication::setApplicationName(QStringLiteral("lazarine"));
    QApplication::setDesktopFileName(QStringLiteral("tarnwick-lazarine"));

    // The lock lives as long as the process; a second start finds it taken.
    platform::InstanceLock instanceLock("Lazarine");
    if (!instanceLock.Acquire()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Warning"),
                        QStringLiteral("Program already running !"), QMessageBox::Ok);
        box.exec();
        return 0;
    }
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick Lazarine"));

    const auto imagesLeftOut = platform::DriveTable::AttachFromEnvironment();
    // The main window's creation starts with the start-up work, so settings and the language file
    // are ready before any window reads its texts.
    CreateFormStartup(QApplication::applicationFilePath().toStdString());
    TranslateHostDialogs(Language);
    TForm1 form1;
    Form1 = &form1;
    Form3 = new TForm3(&form1);
    Form4 = new TForm4(&form1);
    Form5 = new TForm5(&form1);
    CreateMessageBoxes(&form1);
    Form7a = new TForm7a(&form1);

    form1.show();
    form1.ReportImagesLeftOut(imagesLeftOut);
    const int exitCode = application.exec();
    // A loop ended without the main window's close still must not leave a scan running.
    StopAllSystemScans();
    return exitCode;
}
