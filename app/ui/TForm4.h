// The options window TForm4 (folder for restored files) and the restore-folder picker.
#pragma once

#include "app/ui/SkinnedWindow.h"

class QCheckBox;
class QLineEdit;

class TForm4 : public SkinnedWindow {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);

    QLabel* Label1() const { return m_label1; }
    QLineEdit* Edit1() const { return m_edit1; }
    PictureButton* Button1() const { return m_button1; }
    PictureButton* Button2() const { return m_button2; }
    PictureButton* Button3() const { return m_button3; }
    QCheckBox* ReportCheck() const { return m_reportCheck; }

    void Button1Click(); // "...": pick a folder
    void Button2Click(); // Save
    void Button3Click(); // Close

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_label1;
    QLineEdit* m_edit1;
    PictureButton* m_button1;
    PictureButton* m_button2;
    PictureButton* m_button3;
    QCheckBox* m_reportCheck;
};

extern QPointer<TForm4> Form4;

// Lets the user choose a folder with the host's folder dialog, starting at `initialFolder`;
// `initialFolder` back when the dialog is cancelled or the choice is not a folder.
QString PickRestoreFolder(const QString& title, const QString& initialFolder);
// The folder last passed to PickRestoreFolder in this run (empty before), shown preselected by
// both folder pickers.
QString SharedPreselection();
