// The exit offer TForm8a: shown once at exit while ShowLastWindow1 is set; its box switches it
// off for later runs.
#pragma once

#include "app/ui/SkinnedWindow.h"

class QCheckBox;

class TForm8a : public SkinnedWindow {
    Q_OBJECT
public:
    explicit TForm8a(QWidget* parent = nullptr);

    QLabel* Label02() const { return m_label02; }
    QLabel* Label03() const { return m_label03; }
    QCheckBox* Check1() const { return m_check1; }
    PictureButton* Button1() const { return m_button1; }

    // The links Label03 (product page), Label06 (purchase) and Label08 (maker's site) open
    // through MakeLink.
    // Close: a ticked box writes ShowLastWindow1 = false; closing otherwise writes nothing.
    void Button1Click();

private:
    QLabel* m_label02;
    QLabel* m_label03;
    QCheckBox* m_check1;
    PictureButton* m_button1;
};

// The exit windows as the settings allow: the exit offer, then the games window, each shown
// modally and released.
void ShowExitWindows();
