// The NTFS scan window TForm2aNTFS: the name or mask to find, the MFT scan with its counters,
// animation and Stop, then the results window.
#pragma once

#include "volume/FolderTree.h"

#include <QDialog>
#include <QElapsedTimer>

#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QWidget;
class PictureButton;
class Skin;
class CopyFilesAnimation;

class TForm2aNTFS : public QDialog {
    Q_OBJECT
public:
    explicit TForm2aNTFS(QWidget* parent = nullptr);
    ~TForm2aNTFS() override;

    QLineEdit* FindEdit() const { return m_findEdit; }
    QLabel* Label1b() const { return m_label1b; }
    QLabel* Label2b() const { return m_label2b; }
    QLabel* InfoLabel() const { return m_infoLabel; }
    QProgressBar* ProgressBar() const { return m_progressBar; }
    QWidget* BottomPanel() const { return m_bottomPanel; }
    QMenu* MaskMenu() const { return m_maskMenu; }
    PictureButton* FindButton() const { return m_button1; }
    PictureButton* StopButton() const { return m_button2; }
    PictureButton* MaskButton() const { return m_maskButton; }
    bool Scanning() const { return m_scanning; }
    // The folder tree the scan grows; the results window shows it.
    const FolderTree& Tree() const { return m_tree; }

    // Shows the window modally, centred on the desktop.
    int ShowModal();

    void Button1Click(); // Find
    void Button2Click(); // Stop
    void MaskButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void EnterBusy();
    void LeaveBusy();
    // Lets the window repaint and answer Stop; false once Stop was confirmed.
    bool KeepGoing();
    void ShowProgress(std::uint64_t done, std::uint64_t total);
    void RefreshCounts();
    void SetFindButtonLive(bool live);
    // The results window, or "Found 0", then the scan window closes.
    void ShowResults();
    void OpenResultsWindow();

    Skin* m_skin;
    QLineEdit* m_findEdit;
    QLabel* m_findLabel;
    QLabel* m_label1b;
    QLabel* m_label2b;
    QLabel* m_infoLabel;
    QProgressBar* m_progressBar;
    QWidget* m_bottomPanel;
    QMenu* m_maskMenu;
    CopyFilesAnimation* m_animation;
    PictureButton* m_button1;
    PictureButton* m_button2;
    PictureButton* m_maskButton;
    FolderTree m_tree;
    bool m_scanning = false;
    int m_percent = 0;
    std::string m_lastFiledPath;
    bool m_filedPathShown = true;
    QElapsedTimer m_sincePump;
};
