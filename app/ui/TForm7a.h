// The caution window TForm7a: the system scan's findings beside a running recovery scan.
// Created at start and kept for the whole run; shown by the scan's hand-over, hidden by Close.
#pragma once

#include "app/ui/SkinnedWindow.h"

#include <QImage>
#include <QPointer>
#include <QRegion>

#include <array>

class TForm7a : public SkinnedWindow {
    Q_OBJECT
public:
    explicit TForm7a(QWidget* parent = nullptr);

    QLabel* ResultLabel(int line) const { return m_results[line]; } // Label03 .. Label05
    QLabel* CloseButton() const { return m_closeButton; }
    QLabel* CloseLabel() const { return m_closeLabel; }

    // The hand-over of a system scan: the three lines are cleared and set; with `show` the window
    // appears without waiting beside the recovery window (usable beside it while it is modal) and
    // comes to the front, unless a question is open: that stays in front with the keyboard.
    void ShowResults(const QString& line1, const QString& line2, const QString& line3, bool show);

    // The links ">>" (Label10) and the maker's address (Label13) open through MakeLink.
    void DownLoadButtonClick(); // the professional edition's installer
    void CloseButtonClick();    // picture and caption: hides the window

private:
    // Beside `searchWindow` where the screen has room, else centred on the desktop.
    void PlaceBeside(const QWidget* searchWindow);

    std::array<QLabel*, 3> m_results{};
    QLabel* m_closeButton;
    QLabel* m_closeLabel;
};

extern QPointer<TForm7a> Form7a;

// The shape of a window cut from its picture: the picture's rectangle less every pixel within 8
// pixels of an edge that has the colour of pixel (1, 1). Pixels further in always stay.
QRegion WindowShapeFromPicture(const QImage& picture);
