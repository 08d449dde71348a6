// The main window TForm1: the drive list, the four actions, the title buttons and the banner.
#pragma once

#include "app/DriveActions.h"
#include "app/ui/SkinnedWindow.h"
#include "platform/Drives.h"

#include <QIcon>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QListWidget;
class QItemSelection;
class DeviceWatcher;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Expects the start-up work (settings, language file) to be done.
    explicit TForm1(QWidget* parent = nullptr);

    // Rebuilds the drive list; a call that arrives during a rebuild schedules one more pass.
    void ActivateForm();
    // A device came or went.
    void DeviceChange();
    void InfoListClick();
    void Action1Click(); // Browse
    void Action2Click(); // Find
    void Action3Click(); // Options
    void Action4Click(); // Help
    void InfoButtonClick();
    void MinimizeButtonClick();
    void CloseButtonClick();
    void BannerLabelClick();
    // Attaches disk images as drives (next free letters) and rebuilds the list.
    void AttachImages(const QStringList& paths);
    // Tells of each image that was named (LAZARINE_IMAGES) but could not be attached.
    void ReportImagesLeftOut(const std::vector<platform::ImageAttachFailure>& failures);

    Skin& SkinOf() { return *m_skin; }
    QListWidget* DriveList() const { return m_driveList; }
    QLabel* DriveLabel() const { return m_driveLabel; }
    QLabel* BannerLabel() const { return m_bannerLabel; }
    // Action buttons 1 to 4 and their labels.
    PictureButton* ActionIcon(int number) const { return m_actionIcons.at(number - 1); }
    QLabel* ActionLabel(int number) const { return m_actionIcons.at(number - 1)->Caption(); }
    PictureButton* InfoButton() const { return m_infoButton; }
    PictureButton* MinimizeButton() const { return m_minimizeButton; }
    PictureButton* CloseButton() const { return m_closeButton; }
    int SelectedDriveIndex() const { return m_selectedDriveIndex; }
    // How many times the list was built (tests).
    int RebuildCount() const { return m_rebuildCount; }
    // Called once per listed drive while the list is built (tests).
    void SetDriveListStepHook(std::function<void()> hook) { m_stepHook = std::move(hook); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override; // CloseForm
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildDriveList();
    void DriveListSelectItem(const QItemSelection& selected, const QItemSelection& deselected);
    void ShowDriveListMenu(const QPoint& position);
    void ShowAttachRefusal(const QString& path, const std::string& reason);
    // `find`: the action was Find (the exFAT window has a form for each).
    void RunAction(DriveOutcome outcome, bool find);
    QString SelectedDrive() const;

    Skin* m_skin;
    QLabel* m_driveLabel;
    QListWidget* m_driveList;
    QLabel* m_bannerLabel;
    PictureButton* m_infoButton;
    PictureButton* m_minimizeButton;
    PictureButton* m_closeButton;
    std::array<PictureButton*, 4> m_actionIcons{};
    QIcon m_driveImageA;
    QIcon m_driveImageC;
    DeviceWatcher* m_deviceWatcher;
    int m_selectedDriveIndex = -1;
    bool m_rebuilding = false;
    bool m_rebuildPending = false;
    bool m_shownOnce = false;
    int m_rebuildCount = 0;
    std::function<void()> m_stepHook;
};

extern QPointer<TForm1> Form1;
